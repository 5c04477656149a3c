/*
 * Drives the job property dialog with simulated clicks and keys and compares what it shows and
 * what it stores with a job item. init() makes a fresh list, parent window and item under a fixed
 * clock; a test fills the item, calls open(), edits, and ends in confirm(), refused() or a cancel.
 * The dialog answers through a callback that sets m_result and m_calls, which those helpers read.
 * dump() taken before and after shows that a refused or cancelled edit wrote nothing. Answers for
 * message boxes and file dialogs must be set before the click that brings them up.
 */
#include "callschedule.h"
#include "datepickeredit.h"
#include "datetime.h"
#include "filedialog.h"
#include "job.h"
#include "jobpropertydialog.h"
#include "language.h"
#include "messagebox.h"
#include "storedtext.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QTableView>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <optional>

namespace {

// Takes local time. A TDateTime counts in days, so one minute is 1/1440; going through the same
// conversion on both sides lets the tests compare stored times exactly.
TDateTime at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return toTDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// Every field of an item, to show that nothing changed.
QString dump(const TJobItem &item)
{
    // Seventeen significant digits are enough to tell any two doubles apart, so the smallest shift
    // of a time shows. As text, a time that is not a number also equals itself, which the double
    // would not; unshowableDateIsEmpty() needs that.
    return QStringList{shownText(item.Comment), shownLines(item.NumberList).join(u'|'), QString::number(item.StartTime, 'g', 17),
                       QString::number(item.EndTime, 'g', 17), QString::number(item.CallInterval),
                       QString::number(item.OffHookTimeOut), item.WaveMessages.ReadyMessage.join(u'|'),
                       item.WaveMessages.MainMessage.join(u'|'), item.WaveMessages.StoppedMessage.join(u'|'),
                       QString::number(item.NextTime, 'g', 17), QString::number(item.CurrentNumberIndex),
                       QString::number(item.CallCount), QString::number(item.Status), shownLines(item.Log).join(u'|'),
                       QString::number(item.ExitCode), QString::number(item.ID()), shownText(item.SpeechMessage),
                       QString::number(item.SpecializeOpenning), QString::number(item.OpenningInterval),
                       QString::number(item.OpenningCount), QString::number(item.EnableEndingNotice),
                       shownText(item.EndingMailAddress)}
        .join(u'\n');
}

QStringList tabTexts(const QTabWidget *pages)
{
    QStringList out;
    for (int i = 0; i < pages->count(); ++i)
        out << pages->tabText(i);
    return out;
}

} // namespace

// The helpers and the test slots share the members below. A test that opens a second dialog has to
// reset m_calls and m_result first, which confirmAgain() does.
class TestJobPropertyDialog : public QObject
{
    Q_OBJECT

private:
    // The list is built on the address of these settings, so they are declared before it and
    // outlive it.
    TJobProp m_config = TJobProp::ConfigDefaults();
    std::unique_ptr<TJob> m_list;
    std::unique_ptr<QWidget> m_window;
    // Made by m_list and removed through it, so it is not deleted here. Null once
    // itemDestroyedWhileOpen() has taken it out of the list.
    TJobItem *m_item = nullptr;
    // Turns null by itself when the dialog is destroyed. The tests wait for that to see that a
    // closed dialog also goes away.
    QPointer<TFormJobProperty> m_dialog;
    // Empty until the callback has run, which keeps "not answered yet" apart from the answer
    // false.
    std::optional<bool> m_result;
    // A count and not a flag, so that a second answer to the same dialog is not taken for the
    // first.
    int m_calls = 0;

    // The item must be filled in before this call, since the fields are expected to show it right
    // away. The answer comes after this function has returned, so the callback writes to members
    // and not to locals.
    void open(bool readOnly = false)
    {
        m_dialog = EditJobProperties(m_window.get(), m_item, readOnly, [this](bool written) {
            m_result = written;
            ++m_calls;
        });
        QVERIFY(m_dialog);
        QVERIFY(m_dialog->isVisible());
    }

    template<typename T = QWidget>
    T *field(const char *name)
    {
        // Control names are plain strings that the compiler cannot check. A wrong one ends the
        // whole run with the name in the message, instead of a null pointer failing somewhere
        // later.
        T *w = m_dialog->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }

    // Shows the page that holds `w`, as a click on its tab would.
    void showPageOf(QWidget *w)
    {
        // A control outside the tabs, such as the comment field or OK, lies in no page; the loop
        // then finds nothing and the current page stays.
        auto *pages = field<QTabWidget>("PageControl");
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(w))
                pages->setCurrentIndex(i);
    }

    void click(const char *name)
    {
        auto *b = field<QAbstractButton>(name);
        showPageOf(b);
        // A user cannot click what is hidden, so a button that is still not visible on its own
        // page fails the test here under its name.
        QVERIFY2(b->isVisible(), name);
        // A tick box reacts on its box and caption, not on the space beside them.
        const QPoint where = qobject_cast<QCheckBox *>(b) ? QPoint(6, b->height() / 2) : b->rect().center();
        QTest::mouseClick(b, Qt::LeftButton, {}, where);
    }

    // Replaces a field's text as a user would: select all, type; Japanese
    // text arrives as an input method commits it.
    void type(QWidget *w, const QString &text)
    {
        showPageOf(w);
        // The old text goes first, so an empty `text` leaves the field empty. In a spin box the
        // keys end up in its inner text field, which is why one helper serves both kinds.
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        for (QChar c : text) {
            if (c == u'\n') {
                // For the multi-line fields. In a single-line field of an editable dialog, Return
                // would act as OK and close it.
                QTest::keyClick(w, Qt::Key_Return);
            } else if (c.unicode() < 0x80) {
                // Real key presses, so that a spin box or date field can turn down a character as
                // it would for a user.
                QTest::keyClick(w, char(c.unicode()));
            } else {
                // One commit for each UTF-16 unit: U+1F3B5 arrives as D83C and then DFB5, and the
                // field puts the two halves together again.
                QInputMethodEvent commit;
                commit.setCommitString(c);
                QApplication::sendEvent(w, &commit);
            }
        }
    }

    void type(const char *name, const QString &text) { type(field(name), text); }

    // OK, expecting the dialog to close and write.
    void confirm()
    {
        click("ButtonOK");
        // Compared with 1 and not with an earlier count, so m_calls must be 0 on entry. Both this
        // and the end of the dialog may need a turn of the event loop, hence the waiting forms.
        QTRY_COMPARE(m_calls, 1);
        QCOMPARE(m_result, std::optional<bool>(true));
        QTRY_VERIFY(!m_dialog);
    }

    // OK, expecting a warning that begins with `text` and the dialog to stay.
    void refused(const QString &text)
    {
        // Taken before the click, so that the check below proves one new box, not a leftover from
        // an earlier step of the same test.
        const int boxes = MessageBox::count();
        MessageBox::setNextAnswer(MessageBox::Answer::Ok);
        click("ButtonOK");
        QCOMPARE(MessageBox::count(), boxes + 1);
        QVERIFY2(MessageBox::lastText().startsWith(text), qPrintable(MessageBox::lastText()));
        // Runs the events that are already queued: a close that had only been posted would happen
        // here and fail the next check.
        QTest::qWait(0);
        QVERIFY(m_dialog && m_dialog->isVisible());
        QCOMPARE(m_calls, 0);
    }

    // The parts that Qt builds inside its own widgets (a spin box's text
    // field, a scroll area's viewport, the calendar's cells, a text field's
    // action button) are named through the widget that holds them.
    bool qtInternal(QWidget *w)
    {
        // Climbs from `w` to the dialog, which itself is not looked at. With a null `w`, as for an
        // action whose parent is no widget, the loop does not run and the answer is false.
        for (QWidget *p = w; p && p != m_dialog; p = p->parentWidget()) {
            if (p->objectName().startsWith(u"qt_") || p->inherits("QCalendarWidget"))
                return true;
            // The holder itself is not excused, only what lies inside it: JvSpinEditStartHour
            // still needs a name of its own, the text field in it does not.
            if (p != w && (qobject_cast<QLineEdit *>(p) || qobject_cast<QAbstractSpinBox *>(p) || qobject_cast<QComboBox *>(p)))
                return true;
        }
        return false;
    }

    // An English run on a stopped job, 09:00 to 12:00 every hour; cleanup() goes back to Japanese.
    void englishRun()
    {
        // Called before open(), so that the dialog is built with the English texts.
        useLanguage(Language::English);
        m_item->Comment = QStringLiteral("night round");
        m_item->StartTime = at(2005, 3, 1, 9, 0);
        m_item->EndTime = at(2005, 3, 1, 12, 0);
        m_item->CallInterval = 3600;
        m_item->Status = jsStop;
    }

    static void useLanguage(Language language)
    {
        QString why;
        QVERIFY2(Languages::use(language, &why), qPrintable(why));
    }

    // OK: the dialog closes and writes; the calls counted from here.
    void confirmAgain()
    {
        // For the second and later dialogs of one test: confirm() waits for a count of 1, and
        // without the reset the count would go on to 2.
        m_calls = 0;
        m_result.reset();
        confirm();
    }

    // Reads the widget and not the item, so it also shows changes that OK has not stored yet.
    QStringList listEntries()
    {
        QStringList out;
        auto *list = field<QListWidget>("ListBoxMainMsg");
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

private slots:
    void init()
    {
        // Set before anything is made, so that no default or preview hangs on the real date.
        setClock([] { return at(2005, 3, 1, 8, 0); });
        m_config = TJobProp::ConfigDefaults();
        // The first text is the one that the entry $1 stands for and the second the one for $2;
        // addEntries() looks for them in the tool tips.
        m_config.WaveMessages.RegistedMessage = {QStringLiteral("一"), QStringLiteral("二の文")};
        m_list = std::make_unique<TJob>(&m_config);
        m_window = std::make_unique<QWidget>();
        m_window->resize(600, 500);
        m_window->show();
        m_item = m_list->NewItem();
        m_result.reset();
        m_calls = 0;
    }

    void cleanup()
    {
        // The dialog goes before its parent window and before the list with its item, so a dialog
        // left open by a failed test does not see either of them vanish. After a normal close the
        // pointer is null and the delete does nothing.
        delete m_dialog;
        m_window.reset();
        m_list.reset();
        // An answer that was set but not used would otherwise be given to the first box of the
        // next test.
        MessageBox::setNextAnswer(MessageBox::Answer::None);
        setClock({});
        // The other tests compare Japanese texts, so a test that switched to English must not
        // leave that behind.
        useLanguage(Language::Japanese);
    }

    void showsTheItem()
    {
        m_item->Comment = QStringLiteral("定期連絡");
        // The 30 seconds have no field: the checks below find 9 and 5 and nothing else of the
        // time. confirmUntouched() makes sure that they are not lost.
        m_item->StartTime = at(2005, 3, 1, 9, 5, 30);
        m_item->EndTime = at(2005, 3, 2, 17, 45);
        // Stored in seconds, shown in whole minutes rounded down: 90 / 60 gives 1, and the opening
        // interval of 150 further down gives 2.
        m_item->CallInterval = 90;
        m_item->OffHookTimeOut = 45;
        m_item->NumberList = QStringList{QStringLiteral("03-1234-5678"), QStringLiteral("090 1111 2222")};
        m_item->WaveMessages.MainMessage = {QStringLiteral("/tmp/a.wav"), QStringLiteral("$0")};
        m_item->Status = jsPause;
        // Stored with CR LF; the text field holds the same breaks as a single LF.
        m_item->SpeechMessage = QStringLiteral("一行目\r\n二行目\r\n");
        m_item->SpecializeOpenning = true;
        m_item->OpenningInterval = 150;
        m_item->OpenningCount = 3;
        m_item->EnableEndingNotice = true;
        m_item->EndingMailAddress = QStringLiteral("ops@example.org");
        open();

        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("ジョブ設定"));
        QCOMPARE(m_dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(m_dialog->parentWidget(), m_window.get());
        QCOMPARE(field<QTabWidget>("PageControl")->currentIndex(), 0);
        QVERIFY(field("ButtonOK")->isVisible());
        QCOMPARE(field<QLineEdit>("EditComment")->text(), QStringLiteral("定期連絡"));
        QCOMPARE(field<QLineEdit>("JvDatePickerEditStart")->text(), QStringLiteral("2005/03/01"));
        QCOMPARE(field<QSpinBox>("JvSpinEditStartHour")->value(), 9);
        QCOMPARE(field<QSpinBox>("JvSpinEditStartMinute")->value(), 5);
        QCOMPARE(field<QSpinBox>("JvSpinEditCallInterval")->value(), 1);
        QCOMPARE(field<QSpinBox>("JvSpinEditOffHookTimeOut")->value(), 45);
        QCOMPARE(field<QLineEdit>("JvDatePickerEditEnd")->text(), QStringLiteral("2005/03/02"));
        QCOMPARE(field<QSpinBox>("JvSpinEditEndHour")->value(), 17);
        QCOMPARE(field<QSpinBox>("JvSpinEditEndMinute")->value(), 45);
        // Every number is followed by a line break, the last one too, so the cursor can go to a
        // fresh line below the list.
        QCOMPARE(field<QPlainTextEdit>("MemoNumberList")->toPlainText(), QStringLiteral("03-1234-5678\n090 1111 2222\n"));
        QCOMPARE(listEntries(), (QStringList{"/tmp/a.wav", "$0"}));
        QCOMPARE(field<QComboBox>("ComboBoxStatus")->currentText(), QStringLiteral("一時停止"));
        QCOMPARE(field<QPlainTextEdit>("MemoSpeechMessage")->toPlainText(), QStringLiteral("一行目\n二行目\n"));
        QVERIFY(field<QCheckBox>("CheckBoxSpecializeOpenning")->isChecked());
        QCOMPARE(field<QSpinBox>("JvSpinEditOpenningInterval")->value(), 2);
        QCOMPARE(field<QSpinBox>("JvSpinEditOpenningCount")->value(), 3);
        QVERIFY(field<QCheckBox>("CheckBoxEndingNotice")->isChecked());
        QCOMPARE(field<QLineEdit>("EditEndingMailAddress")->text(), QStringLiteral("ops@example.org"));
    }

    // Confirming untouched: every field keeps its stored value exactly (the
    // seconds of the times, intervals that are no whole minutes, the line
    // breaks of the custom text, blank number lines).
    void confirmUntouched()
    {
        // Had OK rebuilt the values from what the fields show, the start would come back as
        // 09:05:00, the interval as 60 and the opening interval as 120.
        m_item->StartTime = at(2005, 3, 1, 9, 5, 30);
        // Neither the start nor the first slot from the clock's 08:00 on, so a next call that was
        // worked out anew would show.
        m_item->NextTime = at(2005, 3, 1, 11, 0);
        m_item->EndTime = at(2005, 3, 1, 21, 0, 59);
        m_item->CallInterval = 90;
        m_item->OpenningInterval = 150;
        // Blank lines are dropped once the list is edited, as storesWhatIsTyped() shows; in an
        // untouched list they stay, and so do the blanks around the number.
        m_item->NumberList = QStringList{QString(), QStringLiteral(" 110 "), QString()};
        // Three kinds of line break in one text. The field cannot tell them apart, so reading it
        // back would make them all alike.
        m_item->SpeechMessage = QStringLiteral("a\rb\n\r\n");
        m_item->CallCount = 4;
        m_item->CurrentNumberIndex = 1;
        m_item->Log = QStringList{QStringLiteral("log")};
        m_item->ExitCode = jeReceiver;
        m_item->WaveMessages.ReadyMessage = {QStringLiteral("ready")};
        const int id = m_item->ID();
        open();
        confirm();

        QCOMPARE(m_item->StartTime, at(2005, 3, 1, 9, 5, 30));
        QCOMPARE(m_item->NextTime, at(2005, 3, 1, 11, 0)); // the schedule did not change
        QCOMPARE(m_item->EndTime, at(2005, 3, 1, 21, 0, 59));
        QCOMPARE(m_item->CallInterval, 90);
        QCOMPARE(m_item->OpenningInterval, 150);
        QCOMPARE(shownLines(m_item->NumberList), (QStringList{QString(), " 110 ", QString()}));
        QCOMPARE(shownText(m_item->SpeechMessage), QStringLiteral("a\rb\n\r\n"));
        // What the dialog does not show stays as it was.
        QCOMPARE(m_item->CallCount, 4);
        QCOMPARE(m_item->CurrentNumberIndex, 1);
        QCOMPARE(shownLines(m_item->Log), QStringList{"log"});
        QCOMPARE(m_item->ExitCode, jeReceiver);
        QCOMPARE(m_item->WaveMessages.ReadyMessage, QStringList{"ready"});
        QCOMPARE(m_item->ID(), id);
    }

    // What OK does to the next call of a job: kept when the schedule is as
    // it was, otherwise the first slot from now on, or the start for a job
    // that has not been called since it was started.
    void okAndTheNextCall_data()
    {
        QTest::addColumn<int>("status");       // the job's
        QTest::addColumn<int>("callCount");
        QTest::addColumn<QString>("control");  // the field changed, or none
        QTest::addColumn<QString>("value");
        // Also used as the position in the status list, which works while the entry for that
        // status stands at the place equal to its number. The rows use only jsStart.
        QTest::addColumn<int>("newStatus");    // -1: as it was
        QTest::addColumn<QTime>("next");
        QTest::addColumn<int>("countAfter");

        // Started 05:00, every 10 minutes, next call 08:20, now 08:07.
        QTest::newRow("unchanged") << int(jsStart) << 18 << QString() << QString() << -1 << QTime(8, 20) << 18;
        // The end time has no part in when the next call falls, so 08:20 stays although the field
        // was edited.
        QTest::newRow("end time changed") << int(jsStart) << 18 << "JvSpinEditEndHour" << "21" << -1 << QTime(8, 20) << 18;
        QTest::newRow("comment changed") << int(jsStart) << 18 << "EditComment" << "別名" << -1 << QTime(8, 20) << 18;
        // Slots are counted from the start: 05:00 plus steps of 15 minutes gives 08:00 and 08:15,
        // and 08:15 is the first one not before 08:07.
        QTest::newRow("interval changed") << int(jsStart) << 18 << "JvSpinEditCallInterval" << "15" << -1 << QTime(8, 15) << 18;
        // From 05:03 in steps of 10 minutes the slots are 08:03 and 08:13; the first has passed at
        // 08:07.
        QTest::newRow("start changed") << int(jsStart) << 18 << "JvSpinEditStartMinute" << "3" << -1 << QTime(8, 13) << 18;
        // Leaving the pause counts as a change even with the schedule untouched: the next call
        // becomes 08:10, the first slot from now, and not the stored 08:20. The calls made so far
        // still count.
        QTest::newRow("paused job started") << int(jsPause) << 18 << QString() << QString() << int(jsStart) << QTime(8, 10) << 18;
        // A stopped job begins again from nothing: its count goes back to 0, and the next call is
        // the start, although 05:00 has passed.
        QTest::newRow("stopped job started") << int(jsStop) << 18 << QString() << QString() << int(jsStart) << QTime(5, 0) << 0;
        // With no call made yet the start itself is still due, so the new interval does not move
        // the next call.
        QTest::newRow("never called, interval changed") << int(jsStart) << 0 << "JvSpinEditCallInterval" << "30" << -1 << QTime(5, 0) << 0;
    }

    void okAndTheNextCall()
    {
        QFETCH(int, status);
        QFETCH(int, callCount);
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(int, newStatus);
        QFETCH(QTime, next);
        QFETCH(int, countAfter);
        // Between two slots, so that the kept time 08:20, the first slot 08:10 and the start 05:00
        // are three different results.
        setClock([] { return at(2005, 3, 1, 8, 7); });
        m_item->StartTime = at(2005, 3, 1, 5, 0);
        m_item->EndTime = at(2005, 3, 1, 20, 0);
        m_item->CallInterval = 600;
        m_item->NextTime = at(2005, 3, 1, 8, 20);
        m_item->Status = TJobStatus(status);
        m_item->CallCount = callCount;
        open();
        if (!control.isEmpty())
            type(control.toLatin1().constData(), value);
        if (newStatus >= 0)
            field<QComboBox>("ComboBoxStatus")->setCurrentIndex(newStatus);
        confirm();
        // Compared as calendar times, since a time worked out from start and interval need not be
        // the very same double as one built from its parts.
        QCOMPARE(fromTDateTime(m_item->NextTime), QDateTime(QDate(2005, 3, 1), next));
        QCOMPARE(m_item->CallCount, countAfter);
    }

    // The preview shows the calls the scheduler will make of the job as OK
    // would store it: its count of calls and its next call included.
    void scheduleOfAStartedJob_data()
    {
        QTest::addColumn<int>("callCount");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");

        // Five calls are more than the three opening ones, so the hourly interval holds from 10:00
        // on. The end time 12:00 still gets its call, and the list ends there with three times
        // instead of five.
        QTest::newRow("opening calls made") << 5 << QString() << QString() << "3/1 10:00、11:00、12:00";
        // The gap after a call is short while the count with that call is at most 3. From one call
        // made: 09:10 is the 2nd and 09:15 the 3rd, each followed by 5 minutes; 09:20 is the 4th
        // and an hour follows. 12:20 would be past the end.
        QTest::newRow("opening calls to come") << 1 << QString() << QString() << "3/1 09:10、09:15、09:20、10:20、11:20";
        // The changed interval sets the next call anew: from 08:00 in steps of 30 minutes the
        // first slot after 09:07 is 09:30, not the stored 10:00. Five times are the most that the
        // preview shows.
        QTest::newRow("interval changed") << 5 << "JvSpinEditCallInterval" << "30" << "3/1 09:30、10:00、10:30、11:00、11:30";
    }

    void scheduleOfAStartedJob()
    {
        QFETCH(int, callCount);
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        setClock([] { return at(2005, 3, 1, 9, 7); });
        m_item->StartTime = at(2005, 3, 1, 8, 0);
        m_item->EndTime = at(2005, 3, 1, 12, 0);
        m_item->CallInterval = 3600;
        m_item->SpecializeOpenning = true;
        m_item->OpenningInterval = 300;
        m_item->OpenningCount = 3;
        m_item->Status = jsStart;
        m_item->CallCount = callCount;
        // The stored next call has to fit the count: an hourly slot once the three opening calls
        // are made, otherwise an opening slot.
        m_item->NextTime = callCount >= 3 ? at(2005, 3, 1, 10, 0) : at(2005, 3, 1, 9, 10);
        open();
        if (!control.isEmpty())
            type(control.toLatin1().constData(), value);
        QCOMPARE(field<QLabel>("LabelSchedule")->text(), shown);
    }

    void storesWhatIsTyped()
    {
        // Not touched in the dialog, so it must come through an OK that rewrites nearly everything
        // else.
        m_item->WaveMessages.MainMessage = {QStringLiteral("$1")};
        open();
        type("EditComment", QStringLiteral("夜間連絡"));
        // Month and day without leading zeros are taken as well.
        type("JvDatePickerEditStart", QStringLiteral("2006/4/2"));
        type("JvSpinEditStartHour", QStringLiteral("23"));
        type("JvSpinEditStartMinute", QStringLiteral("59"));
        type("JvSpinEditCallInterval", QStringLiteral("15"));
        type("JvSpinEditOffHookTimeOut", QStringLiteral("20"));
        type("JvDatePickerEditEnd", QStringLiteral("2006/04/03"));
        type("JvSpinEditEndHour", QStringLiteral("6"));
        type("JvSpinEditEndMinute", QStringLiteral("0"));
        auto *status = field<QComboBox>("ComboBoxStatus");
        QTest::keyClick(status, Qt::Key_Home); // 開始
        // Blank lines would be dialled as nothing: they go.
        type("MemoNumberList", QStringLiteral("03-1234-5678\n\n 090 1111 2222\n\u3000\n０３－１２\n"));
        type("MemoSpeechMessage", QStringLiteral("a\nb"));
        click("CheckBoxSpecializeOpenning");
        type("JvSpinEditOpenningInterval", QStringLiteral("5"));
        type("JvSpinEditOpenningCount", QStringLiteral("2"));
        click("CheckBoxEndingNotice");
        type("EditEndingMailAddress", QStringLiteral("a@example.org, b@example.org"));
        confirm();

        QCOMPARE(shownText(m_item->Comment), QStringLiteral("夜間連絡"));
        QCOMPARE(m_item->StartTime, at(2006, 4, 2, 23, 59));
        // The start was changed on a job without calls, so its next call is the new start itself.
        QCOMPARE(m_item->NextTime, m_item->StartTime);
        QCOMPARE(m_item->CallInterval, 900);
        QCOMPARE(m_item->OffHookTimeOut, 20);
        QCOMPARE(m_item->EndTime, at(2006, 4, 3, 6, 0));
        // Lines that are empty or hold just an ideographic blank are gone. The others stay as
        // typed: the leading blank of the second number and the full-width digits are not tidied
        // up.
        QCOMPARE(shownLines(m_item->NumberList), (QStringList{"03-1234-5678", " 090 1111 2222", "０３－１２"}));
        QCOMPARE(m_item->WaveMessages.MainMessage, QStringList{"$1"});
        QCOMPARE(m_item->Status, jsStart);
        // The single breaks of the field are stored as CR LF, and the last line gets one as well
        // although none was typed after it.
        QCOMPARE(shownText(m_item->SpeechMessage), QStringLiteral("a\r\nb\r\n"));
        QVERIFY(m_item->SpecializeOpenning);
        QCOMPARE(m_item->OpenningInterval, 300);
        QCOMPARE(m_item->OpenningCount, 2);
        QVERIFY(m_item->EnableEndingNotice);
        QCOMPARE(shownText(m_item->EndingMailAddress), QStringLiteral("a@example.org, b@example.org"));
    }

    void commentCheck_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("accepted");
        // The ideographic blank U+3000 counts as blank too. The check looks at the text without
        // its outer blanks but does not cut them off: the accepted row is stored with both.
        QTest::newRow("three blanks") << QStringLiteral("   ") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("ideographic blank") << QStringLiteral("\u3000") << false;
        QTest::newRow("blanks kept around text") << QStringLiteral(" 会議 ") << true;
    }

    void commentCheck()
    {
        QFETCH(QString, comment);
        QFETCH(bool, accepted);
        const QString before = dump(*m_item);
        open();
        type("EditComment", comment);
        if (accepted) {
            confirm();
            QCOMPARE(shownText(m_item->Comment), comment);
            return;
        }
        refused(QStringLiteral("コメントが空欄です"));
        QCOMPARE(field<QLineEdit>("EditComment")->text(), comment); // everything as entered
        QCOMPARE(dump(*m_item), before);
        // The refusal left the dialog usable: the same one, put right, can still be confirmed.
        type("EditComment", QStringLiteral("x"));
        confirm();
        QCOMPARE(shownText(m_item->Comment), QStringLiteral("x"));
    }

    void invalidDate_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("warning");
        const QString start = QStringLiteral("開始時刻の日付が正しくありません。2005/03/01 の形で入力してください。");
        const QString end = QStringLiteral("終了時刻の日付が正しくありません。2005/03/01 の形で入力してください。");
        // These texts can all be typed into the date field, so it is OK that has to stop them:
        // nothing, a day and a month the calendar does not have, a year of two digits, and a date
        // broken off halfway.
        QTest::newRow("start empty") << QByteArray("JvDatePickerEditStart") << QString() << start;
        QTest::newRow("start 30 February") << QByteArray("JvDatePickerEditStart") << QStringLiteral("2005/02/30") << start;
        QTest::newRow("end month 13") << QByteArray("JvDatePickerEditEnd") << QStringLiteral("2005/13/01") << end;
        QTest::newRow("end two-digit year") << QByteArray("JvDatePickerEditEnd") << QStringLiteral("05/3/1") << end;
        QTest::newRow("end unfinished") << QByteArray("JvDatePickerEditEnd") << QStringLiteral("2005/03/") << end;
    }

    void invalidDate()
    {
        QFETCH(QByteArray, control);
        QFETCH(QString, typed);
        QFETCH(QString, warning);
        const QString before = dump(*m_item);
        open();
        type(control.constData(), typed);
        // The schedule says what keeps it from showing.
        QCOMPARE(field<QLabel>("LabelSchedule")->text(), typed.isEmpty() ? QStringLiteral("開始時刻と終了時刻の日付を入力すると表示されます")
                                                                         : QStringLiteral("日付が正しくありません。2005/03/01 の形で入力すると表示されます"));
        refused(warning);
        // The cursor goes to the field at fault, so the user can correct it at once.
        QCOMPARE(m_dialog->focusWidget(), field(control.constData()));
        QCOMPARE(dump(*m_item), before);
        // The start moves to before the clock's day and the end to after it, so the corrected date
        // does not run into the check for an end before the start.
        const QDate corrected = control.contains("Start") ? QDate(2005, 2, 27) : QDate(2005, 3, 4);
        type(control.constData(), corrected.toString(QStringLiteral("yyyy/M/d")));
        confirm();
        const TDateTime stored = control.contains("Start") ? m_item->StartTime : m_item->EndTime;
        QCOMPARE(fromTDateTime(stored).date(), corrected);
    }

    void undecodableCommentShownAndKept()
    {
        // Two bytes that cannot be decoded, each shown as one 〓. Were the shown text written back,
        // the original bytes would be lost, so the last check compares bytes and not text.
        m_item->Comment = AnsiString::fromBytes(QByteArray("raw\x80\xff"));
        open();
        QCOMPARE(field<QLineEdit>("EditComment")->text(), QStringLiteral("raw〓〓"));
        confirm();
        QCOMPARE(m_item->Comment.bytes(), QByteArray("raw\x80\xff"));
    }

    void storedValueOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("warning");
        QTest::newRow("negative time-out") << QByteArray("JvSpinEditOffHookTimeOut") << -5
                                           << "「呼出待ち時間」の値 -5 は、使える範囲（0～2147483647）の外です。";
        // The upper limit is in minutes and follows from the seconds being an int: 35791394 * 60 =
        // 2147483640 still fits, one minute more would not.
        QTest::newRow("negative interval") << QByteArray("JvSpinEditCallInterval") << -1
                                           << "「間隔」の値 -1 は、使える範囲（0～35791394）の外です。";
        QTest::newRow("negative opening count") << QByteArray("JvSpinEditOpenningCount") << -1
                                                << "「開始時 回数」の値 -1 は、使える範囲（0～2147483647）の外です。";
    }

    void storedValueOutOfRange()
    {
        // Shown as stored, refused until put right; nothing changed in silence.
        QFETCH(QByteArray, control);
        QFETCH(int, shown);
        QFETCH(QString, warning);
        // One bad value in each row, the other two in range, so the warning can be about no other
        // field. The interval is stored as -60 seconds and shown as -1 minute.
        m_item->OffHookTimeOut = control.contains("OffHook") ? -5 : 30;
        m_item->CallInterval = control.contains("CallInterval") ? -60 : 600;
        m_item->OpenningCount = control.contains("OpenningCount") ? -1 : 2;
        const QString before = dump(*m_item);
        open();
        auto *spin = field<QSpinBox>(control.constData());
        QCOMPARE(spin->value(), shown);
        refused(warning);
        // The opening count is on a page that is not in front when the dialog opens, so being
        // visible now means that the refusal turned to that page.
        QVERIFY(spin->isVisible());
        QCOMPARE(dump(*m_item), before);
        type(spin, QStringLiteral("7"));
        confirm();
        // Brings the three fields to the same 7; the interval is stored as 420 seconds and has to
        // be divided first.
        QCOMPARE(control.contains("OffHook") ? m_item->OffHookTimeOut
                 : control.contains("CallInterval") ? m_item->CallInterval / 60 : m_item->OpenningCount, 7);
    }

    void textsTheFileCannotHold_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("says");
        // Every character that does not fit is named, in the order of the text, and the rest is
        // not mentioned. The note is one character in the warning although the string holds it as
        // two UTF-16 units.
        QTest::newRow("comment") << QByteArray("EditComment") << QStringLiteral("森鷗外🎵テスト")
                                 << "「コメント」に、保存できない文字があります: 鷗 (U+9DD7)、🎵 (U+1F3B5)";
        QTest::newRow("numbers") << QByteArray("MemoNumberList") << QStringLiteral("03〜1234\n")
                                 << "「電話番号リスト」に、保存できない文字があります: 〜 (U+301C)";
        QTest::newRow("custom text") << QByteArray("MemoSpeechMessage") << QStringLiteral("本日は𠮷日\n")
                                     << "「カスタムメッセージ」に、保存できない文字があります: 𠮷 (U+20BB7)";
        // The Japanese part of the address can be stored; only the ß is named.
        QTest::newRow("mail address") << QByteArray("EditEndingMailAddress") << QStringLiteral("ops@例え.jp, ß@x")
                                      << "「メールアドレス」に、保存できない文字があります: ß (U+00DF)";
    }

    void textsTheFileCannotHold()
    {
        QFETCH(QByteArray, control);
        QFETCH(QString, typed);
        QFETCH(QString, says);
        const QString before = dump(*m_item);
        open();
        type(control.constData(), typed);
        // Turns to a page without the field, so that the focus check below shows that the dialog
        // itself went to the right one. The comment field lies outside the tabs, and for it the
        // page does not matter.
        field<QTabWidget>("PageControl")->setCurrentIndex(control.contains("Memo") || control.contains("Mail") ? 1 : 0);
        refused(says);
        QCOMPARE(dump(*m_item), before);
        QCOMPARE(m_dialog->focusWidget(), field(control.constData())); // the page with the field is shown
        QVERIFY(field(control.constData())->isVisible());
        // The number list gets digits, because its lines must also pass the check that they can be
        // dialled.
        type(control.constData(), control == "MemoNumberList" ? QStringLiteral("0312341234") : QStringLiteral("x"));
        confirm();
    }

    void lineThatIsNoNumberIsRefused()
    {
        // The check of every door: a SIP address with headers never reaches the job.
        const QString before = dump(*m_item);
        open();
        field<QTabWidget>("PageControl")->setCurrentIndex(0);
        type("MemoNumberList", QStringLiteral("0311112222\nsip:x@pbx?Subject=a%0D%0AX-Injected:%20b\n"));
        field<QTabWidget>("PageControl")->setCurrentIndex(0);
        refused(QStringLiteral("電話番号の一覧に、ダイヤルできない行があります。\n\"sip:x@pbx?Subject="));
        // The warning quotes the line and also gives the reason, here the part after the question
        // mark.
        QVERIFY2(MessageBox::lastText().contains(QStringLiteral("URI headers")), qPrintable(MessageBox::lastText()));
        QCOMPARE(dump(*m_item), before);
        QCOMPARE(m_dialog->focusWidget(), field("MemoNumberList")); // the page with the list is shown
        // The same address without the headers is accepted, so it was not the sip: form that was
        // refused.
        type("MemoNumberList", QStringLiteral("0311112222\nsip:x@pbx\n"));
        confirm();
        QCOMPARE(m_item->NumberList, (QStringList{"0311112222", "sip:x@pbx"}));
    }

    void waveFileNamesTheFileCannotHold()
    {
        m_item->WaveMessages.MainMessage = {QStringLiteral("$0")};
        open();
        const int boxes = MessageBox::count();
        MessageBox::setNextAnswer(MessageBox::Answer::Ok);
        // One name that cannot be stored and one that can: the first is reported with its full
        // path, the second still gets into the list.
        FileDialog::setNextFileNames({QStringLiteral("/snd/案内〜春.wav"), QStringLiteral("/snd/ok.wav")});
        click("ButtonAddMsg");
        QTRY_COMPARE(MessageBox::count(), boxes + 1);
        QVERIFY2(MessageBox::lastText().contains(QStringLiteral("〜 (U+301C)")), qPrintable(MessageBox::lastText()));
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("/snd/案内〜春.wav")));
        QCOMPARE(listEntries(), (QStringList{"$0", "/snd/ok.wav"}));
        confirm();
        QCOMPARE(m_item->WaveMessages.MainMessage, (QStringList{"$0", "/snd/ok.wav"}));
    }

    void endTime_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<TDateTime>("start");
        QTest::addColumn<TDateTime>("end");
        QTest::addColumn<QString>("refusal"); // a warning; empty: none
        QTest::addColumn<bool>("asks");       // whether the passed end time is asked about
        const QString before = QStringLiteral("終了時刻が開始時刻より前です。終了時刻を開始時刻より後にしてください。");
        // The clock stands at 2005/03/01 08:00.
        QTest::newRow("started, end before start") << int(jsStart) << at(2005, 3, 2, 9, 0) << at(2005, 3, 2, 8, 0) << before << false;
        // An end before the start is refused whatever the status, since such a job could not make
        // a call even if it were started later.
        QTest::newRow("stopped, end before start") << int(jsStop) << at(2005, 3, 2, 9, 0) << at(2005, 3, 2, 8, 0) << before << false;
        // The end is after the start but before the clock. That is no error, only something to ask
        // about, and just for a started job; the stopped one in the next row makes no calls for
        // now.
        QTest::newRow("started, end passed") << int(jsStart) << at(2005, 2, 1, 9, 0) << at(2005, 2, 28, 9, 0) << QString() << true;
        QTest::newRow("stopped, end passed") << int(jsStop) << at(2005, 2, 1, 9, 0) << at(2005, 2, 28, 9, 0) << QString() << false;
        QTest::newRow("started, end ahead") << int(jsStart) << at(2005, 2, 1, 9, 0) << at(2005, 3, 1, 9, 0) << QString() << false;
        // Equal times pass: a call may still fall on the end time itself, so such a job has one.
        QTest::newRow("end equal to start") << int(jsStart) << at(2005, 3, 2, 9, 0) << at(2005, 3, 2, 9, 0) << QString() << false;
    }

    void endTime()
    {
        QFETCH(int, status);
        QFETCH(TDateTime, start);
        QFETCH(TDateTime, end);
        QFETCH(QString, refusal);
        QFETCH(bool, asks);
        m_item->Status = TJobStatus(status);
        m_item->StartTime = start;
        m_item->EndTime = end;
        const QString before = dump(*m_item);
        open();
        if (!refusal.isEmpty()) {
            refused(refusal);
            // With the order of the two wrong, it is the end date that the user is sent to.
            QCOMPARE(m_dialog->focusWidget(), field("JvDatePickerEditEnd"));
            QCOMPARE(dump(*m_item), before);
            return;
        }
        if (!asks) {
            confirm();
            return;
        }
        // "いいえ": the dialog stays, nothing is written; "はい": saved as it is.
        const int boxes = MessageBox::count();
        MessageBox::setNextAnswer(MessageBox::Answer::No);
        click("ButtonOK");
        QTRY_COMPARE(MessageBox::count(), boxes + 1);
        QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("終了時刻（2005/02/28 9時00分00秒）を過ぎています。")),
                 qPrintable(MessageBox::lastText()));
        QTest::qWait(0);
        QCOMPARE(m_calls, 0);
        QVERIFY(m_dialog->isVisible());
        QCOMPARE(dump(*m_item), before);
        // The same dialog is asked a second time. As "No" gave no answer through the callback,
        // m_calls is still 0, as confirm() needs it.
        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        confirm();
        QCOMPARE(MessageBox::count(), boxes + 2);
        QCOMPARE(m_item->EndTime, end);
    }

    void unshowableDateIsEmpty()
    {
        // Neither value has a calendar date to show: one is no number, the other lies too many
        // days ahead.
        m_item->StartTime = std::nan("");
        m_item->EndTime = 1e12;
        const QString before = dump(*m_item);
        open();
        QVERIFY(field<QLineEdit>("JvDatePickerEditStart")->text().isEmpty());
        QVERIFY(field<QLineEdit>("JvDatePickerEditEnd")->text().isEmpty());
        // Both dates are missing, and the start is checked first, so the warning is about the
        // start.
        refused(QStringLiteral("開始時刻の日付が正しくありません。2005/03/01 の形で入力してください。"));
        click("ButtonCancel");
        QTRY_COMPARE(m_calls, 1);
        QCOMPARE(dump(*m_item), before);
    }

    void listButtons_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selectedAfter");
        // A move past either end does nothing; the entry does not wrap round to the other side.
        QTest::newRow("up on first") << 0 << QByteArray("ButtonUpMsg") << QStringList{"a", "b", "c"} << 0;
        QTest::newRow("down on last") << 2 << QByteArray("ButtonDownMsg") << QStringList{"a", "b", "c"} << 2;
        // The selection goes with the entry: "b" moves from row 1 to row 0 and stays selected, so
        // a further click would move the same entry.
        QTest::newRow("up") << 1 << QByteArray("ButtonUpMsg") << QStringList{"b", "a", "c"} << 0;
        QTest::newRow("down") << 1 << QByteArray("ButtonDownMsg") << QStringList{"a", "c", "b"} << 2;
        QTest::newRow("up without selection") << -1 << QByteArray("ButtonUpMsg") << QStringList{"a", "b", "c"} << -1;
        QTest::newRow("delete without selection") << -1 << QByteArray("ButtonDeleteMsg") << QStringList{"a", "b", "c"} << -1;
        // After a delete no neighbour is selected, so a second click on the button removes nothing
        // more.
        QTest::newRow("delete keeps no selection") << 1 << QByteArray("ButtonDeleteMsg") << QStringList{"a", "c"} << -1;
        QTest::newRow("delete last") << 2 << QByteArray("ButtonDeleteMsg") << QStringList{"a", "b"} << -1;
    }

    void listButtons()
    {
        QFETCH(int, selected);
        QFETCH(QByteArray, button);
        QFETCH(QStringList, entries);
        QFETCH(int, selectedAfter);
        m_item->WaveMessages.MainMessage = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        open();
        auto *list = field<QListWidget>("ListBoxMainMsg");
        showPageOf(list);
        if (selected >= 0) {
            // A click on the row itself, through the viewport where the list gets its mouse
            // events, so the selection comes about as it does for a user.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(selected)).center());
            QCOMPARE(list->currentRow(), selected);
        }
        click(button.constData());
        QCOMPARE(listEntries(), entries);
        const QList<QListWidgetItem *> sel = list->selectedItems();
        // -1 stands for no selection, the same as in the table.
        QCOMPARE(sel.isEmpty() ? -1 : list->row(sel.front()), selectedAfter);
        confirm();
        QCOMPARE(m_item->WaveMessages.MainMessage, entries);
    }

    void addEntries()
    {
        m_item->WaveMessages.MainMessage = {QStringLiteral("first.wav")};
        open();
        // Not in alphabetical order, so a list that sorted the chosen files would be noticed.
        const QStringList three{"/snd/b.wav", "/snd/a.wav", "/snd/c.wav"};
        FileDialog::setNextFileNames(three);
        click("ButtonAddMsg");
        QCOMPARE(FileDialog::lastTitle(), QStringLiteral("メッセージファイルの選択"));
        QTRY_COMPARE(listEntries(), QStringList{"first.wav"} + three);

        // No file names is what a cancelled file dialog gives; the list must then keep its four
        // entries, first.wav and the three added.
        FileDialog::setNextFileNames({}); // cancelled
        m_dialog->findChild<QAction *>(QStringLiteral("MenuItemWaveFile"))->trigger();
        QTest::qWait(0);
        QCOMPARE(listEntries().size(), 4);

        // A speech entry chosen from the menu as it drops down under the button.
        click("ButtonAddMsgMenu");
        auto *menu = field<QMenu>("PopupMenuMessage");
        QTRY_VERIFY(menu->isVisible());
        QAction *third = m_dialog->findChild<QAction *>(QStringLiteral("MenuItemMessage3"));
        QCOMPARE(third->text(), QStringLiteral("登録メッセージ3"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(third).center());
        QTRY_COMPARE(listEntries().last(), QStringLiteral("$3"));
        QTRY_VERIFY(!menu->isVisible());
        // The remaining entries go straight through their actions. 3 is left out because the click
        // in the menu has already added it.
        for (int n : {0, 1, 2, 4})
            m_dialog->findChild<QAction *>(QStringLiteral("MenuItemMessage%1").arg(n))->trigger();
        const QStringList expected = QStringList{"first.wav"} + three + QStringList{"$3", "$0", "$1", "$2", "$4"};
        QCOMPARE(listEntries(), expected);

        // The registered texts that the entries stand for, from the settings.
        QCOMPARE(m_dialog->findChild<QAction *>(QStringLiteral("MenuItemMessage2"))->toolTip(), QStringLiteral("二の文"));
        // Row 6 is $1: first.wav, the three files, $3 and $0 take the rows 0 to 5.
        QCOMPARE(field<QListWidget>("ListBoxMainMsg")->item(6)->toolTip(), QStringLiteral("一"));
        confirm();
        QCOMPARE(m_item->WaveMessages.MainMessage, expected);
    }

    void closingWithoutWriting_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("how");
        for (bool readOnly : {true, false})
            for (const char *how : {"cancel", "escape", "enter", "close"}) {
                if (!readOnly && QByteArray(how) == "enter")
                    continue; // Enter is OK then
                // Seven rows come out of this: four ways to leave a read-only dialog and three to
                // leave an editable one.
                QTest::addRow("%s %s", readOnly ? "read-only" : "editable", how) << readOnly << QString::fromLatin1(how);
            }
    }

    void closingWithoutWriting()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, how);
        m_item->WaveMessages.MainMessage = {QStringLiteral("a"), QStringLiteral("b")};
        const QString before = dump(*m_item);
        open(readOnly);
        // A read-only dialog differs in having no OK; the edits below are tried in both kinds.
        QCOMPARE(field("ButtonOK")->isVisible(), !readOnly);
        type("EditComment", QStringLiteral("changed"));
        type("JvSpinEditCallInterval", QStringLiteral("7"));
        type("MemoNumberList", QStringLiteral("117"));
        // Nothing is selected yet, so this click removes nothing. The one after setCurrentRow(0)
        // removes "a", which leaves the one entry that is checked.
        click("ButtonDeleteMsg");
        auto *list = field<QListWidget>("ListBoxMainMsg");
        list->setCurrentRow(0);
        click("ButtonDeleteMsg");
        QCOMPARE(list->count(), 1);
        if (how == u"cancel")
            click("ButtonCancel");
        else if (how == u"escape")
            QTest::keyClick(field("EditComment"), Qt::Key_Escape);
        else if (how == u"enter") {
            // Without OK, Enter confirms nothing: the dialog stays until closed.
            QTest::keyClick(field("EditComment"), Qt::Key_Return);
            QTest::qWait(0);
            QVERIFY(m_dialog && m_dialog->isVisible());
            QCOMPARE(m_calls, 0);
            click("ButtonCancel");
        }
        else
            m_dialog->close();
        QTRY_COMPARE(m_calls, 1);
        // Every way out other than OK still answers, with false, so the caller can rely on hearing
        // from the dialog.
        QCOMPARE(m_result, std::optional<bool>(false));
        QTRY_VERIFY(!m_dialog);
        QCOMPARE(dump(*m_item), before);
    }

    // The dialog does not hold up the event loop: the item can go meanwhile.
    void itemDestroyedWhileOpen()
    {
        open();
        type("EditComment", QStringLiteral("gone"));
        m_list->Delete(m_item->Index());
        // The item no longer exists; the tests and the dialog must both let go of it.
        m_item = nullptr;
        QVERIFY(!m_dialog->item());
        // There is nothing left to write to, so OK closes the dialog and answers false, just as a
        // cancel does.
        click("ButtonOK");
        QTRY_COMPARE(m_calls, 1);
        QCOMPARE(m_result, std::optional<bool>(false));
        QTRY_VERIFY(!m_dialog);

        m_calls = 0;
        // Without an item no dialog is made, but the answer still comes. It must not come during
        // the call, as the check for 0 shows: a caller can finish its own set-up before the
        // callback runs.
        QVERIFY(!EditJobProperties(m_window.get(), nullptr, false, [this](bool written) {
            m_result = written;
            ++m_calls;
        }));
        QCOMPARE(m_calls, 0);
        QTRY_COMPARE(m_calls, 1);
        QCOMPARE(m_result, std::optional<bool>(false));
    }

    void namesAndTabOrder()
    {
        open();
        for (QWidget *w : m_dialog->findChildren<QWidget *>()) {
            if (qobject_cast<QLabel *>(w)) {
                // The schedule label may be empty, since its text is worked out from the fields;
                // the others are fixed captions.
                QVERIFY2(!static_cast<QLabel *>(w)->text().isEmpty() || w->objectName() == u"LabelSchedule",
                         qPrintable(w->objectName()));
                continue;
            }
            // Left out are the inner parts of Qt widgets and whatever Tab does not reach. Buttons
            // are checked even when they take no focus, because they can still be pressed.
            if (qtInternal(w) || (!(w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QAbstractButton *>(w)))
                continue;
            // Comes before the accessible name, whose message uses the object name; a control
            // without one is reported by its class.
            QVERIFY2(!w->objectName().isEmpty(), w->metaObject()->className());
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        }
        for (QAction *a : m_dialog->findChildren<QAction *>()) {
            if (qtInternal(qobject_cast<QWidget *>(a->parent())))
                continue;
            QVERIFY2(!a->objectName().isEmpty(), qPrintable(a->text()));
            QVERIFY2(!a->text().isEmpty(), qPrintable(a->objectName()));
        }

        // Inside the two multi-line fields, where a screen reader may land, every part is named.
        for (const char *memo : {"MemoNumberList", "MemoSpeechMessage"}) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(field(memo));
            QVERIFY(iface && iface->childCount() > 0);
            for (int c = 0; c < iface->childCount(); ++c)
                QVERIFY2(!iface->child(c)->text(QAccessible::Name).isEmpty(), memo);
        }

        // Keyboard focus exists just in the active window. Without this wait there might be no
        // focus widget to send the Tab keys to.
        m_dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dialog));
        field("EditComment")->setFocus();
        // Starts and ends with the comment field, which shows that the order closes into a ring.
        // Controls on pages behind the first are not in it, as Tab passes over what is hidden.
        const QStringList expected{"EditComment", "JvDatePickerEditStart", "JvSpinEditStartHour", "JvSpinEditStartMinute",
                                   "JvSpinEditCallInterval", "JvSpinEditOffHookTimeOut", "JvDatePickerEditEnd",
                                   "JvSpinEditEndHour", "JvSpinEditEndMinute", "ComboBoxStatus", "qt_tabwidget_tabbar",
                                   "MemoNumberList", "ButtonOK", "ButtonCancel", "EditComment"};
        QStringList visited{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *f = QApplication::focusWidget();
            // A spin box's focus is on its inner field.
            if (auto *spin = qobject_cast<QAbstractSpinBox *>(f ? f->parentWidget() : nullptr))
                f = spin;
            visited << (f ? f->objectName() : QString());
        }
        QCOMPARE(visited, expected);
    }

    void upcomingCallTimes_data()
    {
        // Minutes after 2005/03/01 00:00.
        QTest::addColumn<int>("now");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("openingInterval"); // 0: no opening interval
        QTest::addColumn<int>("openingCount");
        QTest::addColumn<int>("callCount");
        QTest::addColumn<QList<int>>("calls");
        // An end far beyond the latest call in these rows, so that it has no influence on them.
        const int far = 100000;
        QTest::newRow("start ahead") << 0 << 60 << far << 60 << 0 << 0 << 0 << QList<int>{60, 120, 180, 240, 300};
        // The missed start is made up for now, at 90. The next call is 120 and not 150, because
        // the slots go on counting from the start at 60.
        QTest::newRow("start passed: first call now") << 90 << 60 << far << 60 << 0 << 0 << 0 << QList<int>{90, 120, 180, 240, 300};
        // The slots at 0, 60, 120 and 180 have all passed, yet they give one call at 200 and not
        // four.
        QTest::newRow("missed times used up") << 200 << 0 << far << 60 << 0 << 0 << 0 << QList<int>{200, 240, 300, 360, 420};
        // A count of 2 means two short gaps, not two calls: 0 to 10 and 10 to 20. After the third
        // call the gaps are 60.
        QTest::newRow("opening interval") << 0 << 0 << far << 60 << 10 << 2 << 0 << QList<int>{0, 10, 20, 80, 140};
        // One call has been made already, so one short gap is left, from 0 to 10.
        QTest::newRow("paused job keeps its count") << 0 << 0 << far << 60 << 10 << 2 << 1 << QList<int>{0, 10, 70, 130, 190};
        QTest::newRow("end time cuts short") << 0 << 0 << 150 << 60 << 0 << 0 << 0 << QList<int>{0, 60, 120};
        QTest::newRow("call at the end time") << 0 << 0 << 120 << 60 << 0 << 0 << 0 << QList<int>{0, 60, 120};
        QTest::newRow("end passed") << 200 << 0 << 150 << 60 << 0 << 0 << 0 << QList<int>{};
        QTest::newRow("end before start") << 0 << 100 << 50 << 60 << 0 << 0 << 0 << QList<int>{};
        // Time does not advance here, so the number of times asked for is what ends the list.
        QTest::newRow("no interval") << 0 << 0 << far << 0 << 0 << 0 << 0 << QList<int>{0, 0, 0, 0, 0};
        // The slots must be reached without losing their place over a long stretch: 5256000
        // minutes are 750857 steps of 7 and 1 left over, so a slot lies at -1 and the next at 6.
        // The call at 0 is the one made now.
        QTest::newRow("started ten years ago") << 0 << -10 * 365 * 1440 << far << 7 << 0 << 0 << 0
                                               << QList<int>{0, 6, 13, 20, 27};
    }

    void upcomingCallTimes()
    {
        QFETCH(int, now);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, interval);
        QFETCH(int, openingInterval);
        QFETCH(int, openingCount);
        QFETCH(int, callCount);
        QFETCH(QList<int>, calls);
        const TDateTime base = at(2005, 3, 1, 0, 0);
        // Minutes become a fraction of a day; 1440 of them make 1.0.
        auto minutes = [base](int m) { return base + m * 60 / SecondsPerDay; };
        TJobItem *job = m_list->NewItem();
        job->StartTime = job->NextTime = minutes(start);
        job->EndTime = minutes(end);
        job->CallInterval = interval * 60;
        job->SpecializeOpenning = openingInterval > 0;
        job->OpenningInterval = openingInterval * 60;
        job->OpenningCount = openingCount;
        job->CallCount = callCount;
        QList<int> got;
        // The differences are rounded to whole minutes, because sums of day fractions may miss
        // them by a tiny amount.
        for (TDateTime t : UpcomingCallTimes(*job, minutes(now), 5))
            got << int(std::lround((t - base) * 1440));
        QCOMPARE(got, calls);
    }

    void scheduleFollowsTheFields()
    {
        m_item->StartTime = at(2005, 3, 1, 9, 0);
        m_item->EndTime = at(2005, 3, 1, 12, 0);
        m_item->CallInterval = 3600;
        m_item->Status = jsStop;
        const QString before = dump(*m_item);
        open();
        auto *schedule = field<QLabel>("LabelSchedule");
        // The job is stopped and has no calls to come, so the preview shows what starting it would
        // bring and says so in front.
        QCOMPARE(schedule->text(), QStringLiteral("開始すると: 3/1 09:00、10:00、11:00、12:00"));
        // Home picks the first status, started. The prefix goes at once, although the item itself
        // is still stopped.
        QTest::keyClick(field("ComboBoxStatus"), Qt::Key_Home);
        QCOMPARE(schedule->text(), QStringLiteral("3/1 09:00、10:00、11:00、12:00"));
        type("JvSpinEditCallInterval", QStringLiteral("30"));
        // The times would go on to 12:00 but stop after five.
        QCOMPARE(schedule->text(), QStringLiteral("3/1 09:00、09:30、10:00、10:30、11:00"));
        click("CheckBoxSpecializeOpenning");
        type("JvSpinEditOpenningInterval", QStringLiteral("5"));
        type("JvSpinEditOpenningCount", QStringLiteral("2"));
        // Two short gaps of 5 minutes, then 30 again: 09:10 is followed by 09:40.
        QCOMPARE(schedule->text(), QStringLiteral("3/1 09:00、09:05、09:10、09:40、10:10"));
        type("JvDatePickerEditEnd", QStringLiteral("2006/03/01"));
        type("JvSpinEditCallInterval", QStringLiteral("1440"));
        // With a count of 0 the first gap is already the normal one, even though the box for the
        // opening interval is ticked. Daily calls also show that the date is written when the day
        // changes.
        type("JvSpinEditOpenningCount", QStringLiteral("0"));
        QCOMPARE(schedule->text(), QStringLiteral("3/1 09:00、3/2 09:00、3/3 09:00、3/4 09:00、3/5 09:00"));
        type("JvDatePickerEditStart", QStringLiteral("2004/12/31"));
        // The start has passed, so the first call is now, at 08:00, and the second is the day's
        // slot at 09:00; being on the same day, it has no date of its own.
        QCOMPARE(schedule->text(), QStringLiteral("3/1 08:00、09:00、3/2 09:00、3/3 09:00、3/4 09:00"));
        type("JvDatePickerEditEnd", QStringLiteral("2005/02/28"));
        QCOMPARE(schedule->text(), QStringLiteral("コールなし: 終了時刻を過ぎています"));
        // Start and end are both valid dates but in the wrong order, which has its own message,
        // different from an end that has passed.
        type("JvDatePickerEditStart", QStringLiteral("2005/03/02"));
        type("JvDatePickerEditEnd", QStringLiteral("2005/03/01"));
        QCOMPARE(schedule->text(), QStringLiteral("コールなし: 終了時刻が開始時刻より前です"));
        type("JvDatePickerEditStart", QString());
        QCOMPARE(schedule->text(), QStringLiteral("開始時刻と終了時刻の日付を入力すると表示されます"));
        // All this typing changed nothing but the preview; the item waits for OK.
        QCOMPARE(dump(*m_item), before);
    }

    // The calendar that drops down from a date field sets the date.
    void calendarSetsTheDate()
    {
        m_item->StartTime = at(2005, 3, 1, 9, 0);
        // Late enough for the chosen 9 March to stay before the end, so that OK is not refused.
        m_item->EndTime = at(2005, 3, 31, 9, 0);
        open();
        auto *start = field<DatePickerEdit>("JvDatePickerEditStart");
        QTest::keyClick(start, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(start->calendar()->isVisible());
        QCOMPARE(start->calendar()->selectedDate(), QDate(2005, 3, 1));
        start->calendar()->setSelectedDate(QDate(2005, 3, 9));
        // Sent to the table inside the calendar, which takes the keys there. It must close the
        // calendar alone: the same key in the dialog would be OK, hence the check that the dialog
        // is still open.
        QTest::keyClick(start->calendar()->findChild<QTableView *>(), Qt::Key_Return);
        QTRY_VERIFY(!start->calendar()->isVisible());
        QCOMPARE(start->text(), QStringLiteral("2005/03/09"));
        QVERIFY(m_dialog->isVisible());
        confirm();
        // The calendar sets the date and leaves the time of day at 09:00.
        QCOMPARE(m_item->StartTime, at(2005, 3, 9, 9, 0));
    }

    // In an English run the texts, the dates of the fields and the preview read in English.
    void textsInEnglish()
    {
        englishRun();
        open();
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Job Properties"));
        QCOMPARE(m_dialog->accessibleName(), QStringLiteral("Job Properties"));
        QCOMPARE(tabTexts(field<QTabWidget>("PageControl")),
                 (QStringList{"Phone Numbers", "Main Message", "Custom Message", "Advanced"}));
        QCOMPARE(field<QAbstractButton>("ButtonCancel")->text(), QStringLiteral("Cancel"));
        QCOMPARE(field<QAbstractButton>("ButtonAddMsg")->text(), QStringLiteral("Add..."));
        QCOMPARE(field<QAbstractButton>("ButtonAddMsg")->toolTip(), QStringLiteral("Alt+↓: Menu"));
        QCOMPARE(field<QGroupBox>("GroupBoxOpenning")->title(), QStringLiteral("Opening Calls"));
        QCOMPARE(field("JvSpinEditStartHour")->accessibleName(), QStringLiteral("Start Time Hour"));
        QCOMPARE(field("JvDatePickerEditEnd")->accessibleName(), QStringLiteral("End Time"));
        QCOMPARE(field("ComboBoxStatus")->accessibleName(), QStringLiteral("Status"));
        // The buddy labels of the form read in English too.
        QStringList labels;
        for (const QLabel *l : m_dialog->findChildren<QLabel *>())
            labels << l->text();
        for (const char *caption : {"Comment", "Start Time", "Interval", "Answer Time-Out", "End Time", "Planned Calls"})
            QVERIFY2(labels.contains(QLatin1String(caption)), caption);

        // The date fields and their calendar speak the English form.
        auto *start = field<DatePickerEdit>("JvDatePickerEditStart");
        QCOMPARE(start->text(), QStringLiteral("2005-03-01"));
        QCOMPARE(start->placeholderText(), QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(start->accessibleDescription(), QStringLiteral("yyyy-MM-dd (Alt+↓: Calendar)"));
        QCOMPARE(start->calendar()->locale().language(), QLocale::English);

        // The preview: times in the English form, its prefix in English.
        auto *schedule = field<QLabel>("LabelSchedule");
        QCOMPARE(schedule->text(), QStringLiteral("If started: 03-01 09:00, 10:00, 11:00, 12:00"));
        type("JvDatePickerEditEnd", QStringLiteral("2006-03-01"));
        type("JvSpinEditCallInterval", QStringLiteral("1440"));
        type("JvDatePickerEditStart", QStringLiteral("2004-12-31"));
        // The same case as in the Japanese preview: a call now at 08:00, then the slots at 09:00,
        // with the date written where the day changes.
        QCOMPARE(schedule->text(), QStringLiteral("If started: 03-01 08:00, 09:00, 03-02 09:00, 03-03 09:00, 03-04 09:00"));
        type("JvDatePickerEditStart", QStringLiteral("2005-02-30"));
        QCOMPARE(schedule->text(), QStringLiteral("A date is not valid. Shown once the dates are entered in the form 2005-03-01"));
    }

    // The warnings and the question name the fields and dates in English.
    void warningsInEnglish()
    {
        englishRun();
        open();
        // Slashes are accepted in an English run as well, so it is month 13 that is refused; the
        // warning still gives the English form as its example.
        type("JvDatePickerEditStart", QStringLiteral("2005/13/01"));
        MessageBox::setNextAnswer(MessageBox::Answer::Ok);
        click("ButtonOK");
        QCOMPARE(MessageBox::lastText(), QStringLiteral("The start date is not valid. Enter it in the form 2005-03-01."));

        // A started job whose end has passed: the end time in the English form.
        type("JvDatePickerEditStart", QStringLiteral("2005-02-01"));
        type("JvDatePickerEditEnd", QStringLiteral("2005-02-28"));
        // The first entry is started. A stopped job would be saved without the question about its
        // end time.
        field<QComboBox>("ComboBoxStatus")->setCurrentIndex(0);
        MessageBox::setNextAnswer(MessageBox::Answer::No);
        click("ButtonOK");
        // Only the date was typed, so the time of day is still the 12:00 from englishRun().
        QTRY_VERIFY(MessageBox::lastText().startsWith(QStringLiteral("The end time (2005-02-28 12:00:00) has passed.")));
        QTest::qWait(0);
        QCOMPARE(m_calls, 0);
    }

    // Whatever the entries read, each carries its status: the second one is "paused".
    void statusByValue()
    {
        englishRun();
        m_item->Status = jsPause;
        open();
        auto *status = field<QComboBox>("ComboBoxStatus");
        QCOMPARE(status->count(), 3);
        QCOMPARE(status->currentIndex(), 1);
        for (int i = 0; i < status->count(); ++i)
            QCOMPARE(status->itemData(i).toInt(), int(QList<TJobStatus>{jsStart, jsPause, jsStop}.at(i)));
        // Away and back again, so the list ends on the value it was opened with. OK must then
        // write that value even though it looks unchanged.
        status->setCurrentIndex(2);
        status->setCurrentIndex(1);
        m_item->Status = jsStop; // what OK writes comes from the list, not from the item
        confirm();
        QCOMPARE(m_item->Status, jsPause);
    }

    void dateForms_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("date"); // invalid: refused
        // The same seven texts are tried in both languages with the same results: the language
        // decides how a date is shown, not how it may be typed.
        for (bool english : {true, false}) {
            const char *run = english ? "English" : "Japanese";
            QTest::addRow("%s run, English form", run) << english << "2006-04-02" << QDate(2006, 4, 2);
            QTest::addRow("%s run, no leading zeros", run) << english << "2006-4-2" << QDate(2006, 4, 2);
            QTest::addRow("%s run, Japanese form", run) << english << "2006/04/02" << QDate(2006, 4, 2);
            // One separator has to be used throughout; each of the two would be fine alone.
            QTest::addRow("%s run, mixed separators", run) << english << "2006-04/02" << QDate();
            QTest::addRow("%s run, two-digit year", run) << english << "06-04-02" << QDate();
            QTest::addRow("%s run, no day", run) << english << "2006-04-" << QDate();
            QTest::addRow("%s run, 30 February", run) << english << "2006-02-30" << QDate();
        }
    }

    void dateForms()
    {
        QFETCH(bool, english);
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        useLanguage(english ? Language::English : Language::Japanese);
        QCOMPARE(DatePickerEdit::parseDate(typed), date);
    }

    // A date typed in the English form is the same moment as its Japanese
    // form, and a job edited in an English run reads the same in a Japanese one.
    void sameMomentInBothLanguages()
    {
        englishRun();
        open();
        type("JvDatePickerEditStart", QStringLiteral("2006-04-02"));
        type("JvSpinEditStartHour", QStringLiteral("23"));
        type("JvSpinEditStartMinute", QStringLiteral("59"));
        type("JvDatePickerEditEnd", QStringLiteral("2006-4-3"));
        confirm();
        QCOMPARE(m_item->StartTime, at(2006, 4, 2, 23, 59));
        QCOMPARE(m_item->EndTime, at(2006, 4, 3, 12, 0));

        useLanguage(Language::Japanese);
        const TDateTime start = m_item->StartTime;
        // Makes the stored time differ from what hour and minute can show, so the untouched OK
        // below has something it could lose.
        m_item->StartTime += 10.0 / SecondsPerDay; // seconds the fields do not show
        const TDateTime kept = m_item->StartTime;
        open();
        QCOMPARE(field<QLineEdit>("JvDatePickerEditStart")->text(), QStringLiteral("2006/04/02"));
        QCOMPARE(field<QSpinBox>("JvSpinEditStartHour")->value(), 23);
        QCOMPARE(field<QLineEdit>("JvDatePickerEditEnd")->text(), QStringLiteral("2006/04/03"));
        confirmAgain();
        QCOMPARE(m_item->StartTime, kept);

        // Typed again in the Japanese form: the same moment as the English form gave.
        m_item->StartTime = at(2006, 1, 1, 0, 0);
        // The item was given another start just above, so the typed date has to be written for the
        // last check to hold.
        open();
        type("JvDatePickerEditStart", QStringLiteral("2006/4/2"));
        type("JvSpinEditStartHour", QStringLiteral("23"));
        type("JvSpinEditStartMinute", QStringLiteral("59"));
        confirmAgain();
        // Compared as the plain stored number, so both ways of typing the date must lead to
        // exactly the same value.
        QCOMPARE(m_item->StartTime, start);
    }
};

// Makes a QApplication, which the widgets and the simulated input need.
QTEST_MAIN(TestJobPropertyDialog)
#include "tst_jobpropertydialog.moc"
