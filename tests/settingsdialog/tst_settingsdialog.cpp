// The settings dialog driven as an operator drives it: typed fields, clicked
// buttons, the message menu, the device chooser and the SIP account dialog,
// with the program's own line device names and the simulated speech engine.
#include "devicechooser.h"
#include "filedialog.h"
#include "language.h"
#include "linebackends.h"
#include "messagebox.h"
#include "settingsdialog.h"
#include "settingseditor.h"
#include "simline.h"
#include "simspeech.h"
#include "sipaccountdialog.h"
#include "sipprobe.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <optional>

namespace {

const QString SimName = QString::fromLatin1(SimLine::DeviceName);
const QString SimLabel = QStringLiteral("模擬回線");

/** The settings dialog opened through EditSettings on a window, as the job manager window opens it. */
struct Rig
{
    // The dialog is looked up as a child of this window, so a dialog that a test leaves open is
    // destroyed together with the Rig that holds the window.
    QWidget window;
    TJobProp config = TJobProp::ConfigDefaults();
    SimSpeech speech;
    // Has three states: empty while the dialog has not reported yet, true after a confirmed close,
    // false after a cancelled one. The tests that expect a refused OK check that it is still
    // empty.
    std::optional<bool> result;
    // A QPointer turns null by itself when the dialog is deleted, which lets a test check that the
    // closed dialog was really freed and not just hidden.
    QPointer<TFormSetting> dialog;

    // Without speech the pointer is null, which is how the dialog is told that there is no engine
    // at all. An engine that has no voices is a different case, set through setVoicesInstalled on
    // the speech member.
    SettingsServices services(bool withSpeech = true)
    {
        SettingsServices s;
        s.speech = withSpeech ? &speech : nullptr;
        s.sipDeviceName = sipDeviceNameFor;
        s.simulatedDeviceName = SimName;
        return s;
    }

    // EditSettings returns while the dialog is still open; the answer comes later through the
    // callback, which close() waits for. The callback holds `this` and writes into result, and
    // config is the object the dialog writes back to, so the Rig must stay where it is until the
    // dialog has closed.
    void open(const SettingsServices &s)
    {
        window.resize(640, 480);
        window.show();
        SettingsEditor(s).EditSettings(&window, config, [this](bool accepted) { result = accepted; });
        dialog = window.findChild<TFormSetting *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isModal());
    }
    void open() { open(services()); }

    // Looks a control up by type and object name together, at any depth below the dialog. Base
    // classes match too, so child<QWidget> finds a control whose exact type does not matter. A
    // missing name ends the run with that name printed, because the callers use the pointer
    // without testing it.
    template <typename W>
    W *child(const QString &name) const
    {
        W *w = dialog->findChild<W *>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    /** Shows the page holding `w` and gives it the focus, as a click into it does. */
    void focus(QWidget *w) const
    {
        // The page comes to the front before the focus is set, since a widget on a hidden page
        // cannot hold the focus. A control outside the pages, such as ButtonOK, has no page as its
        // ancestor, so the current page stays as it is. Some tests rely on that to press ButtonOK
        // from a page they chose.
        auto *pages = child<QTabWidget>(QStringLiteral("PageControl"));
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(w))
                pages->setCurrentIndex(i);
        // With the mouse as the reason a line edit does not select its text, as it would after the
        // Tab key. Typed characters are therefore added to what is there, and a test that wants to
        // replace the text calls selectAll first.
        w->setFocus(Qt::MouseFocusReason);
    }
    // The focus moves to the button before the click, so the field edited last loses it first, as
    // it does under a real mouse.
    void click(const QString &button) const
    {
        QAbstractButton *b = child<QAbstractButton>(button);
        focus(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    bool close(const QString &button)
    {
        click(button);
        // Runs the event loop until the callback has filled result, for five seconds at most, and
        // returns false if nothing arrived. It does not say how the dialog closed; the caller
        // reads *result for that.
        return QTest::qWaitFor([this] { return result.has_value(); }, 5000);
    }
    /** Drops the message menu down from `arrow` and chooses `item` in it. */
    void menu(const QString &arrow, const QString &item) const
    {
        click(arrow);
        // One menu object serves the arrow buttons of the lists and of the single texts. What a
        // choice changes depends on the arrow clicked just before, so the arrow has to be clicked
        // here each time.
        auto *popup = dialog->findChild<QMenu *>(QStringLiteral("PopupMenuMessage"));
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        // The item is found by its object name, not its text, so the language of the menu does not
        // matter.
        QAction *action = popup->findChild<QAction *>(item);
        QVERIFY(action);
        // Return triggers the active action, so the item has to be made active first.
        popup->setActiveAction(action);
        QTest::keyClick(popup, Qt::Key_Return);
        QTRY_VERIFY(!popup->isVisible());
    }
    // Gives the texts in row order, so a comparison with an expected list checks the order as well
    // as the contents.
    QStringList entries(const QString &list) const
    {
        QStringList e;
        auto *l = child<QListWidget>(list);
        for (int i = 0; i < l->count(); ++i)
            e << l->item(i)->text();
        return e;
    }
};

/** No label or button is squeezed below the room its text needs, on any page. */
void noTextSqueezed(const Rig &rig)
{
    // Turns through the pages and leaves the last one showing, so a caller that goes on working
    // with a certain page has to select it again.
    auto *pages = rig.child<QTabWidget>(QStringLiteral("PageControl"));
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        // A page gets its final sizes when its layout runs after the switch; the pending events
        // are handled first so that the widths and heights read below are the real ones.
        QApplication::processEvents();
        for (QWidget *w : pages->widget(i)->findChildren<QWidget *>()) {
            if (!w->isVisible() || !(qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)))
                continue;
            // The minimum size hint follows the text and the font. A longer translation or a
            // larger font raises it, and a layout that gives less room than that cuts the text
            // off.
            const QSize need = w->minimumSizeHint();
            QVERIFY2(w->width() >= need.width() && w->height() >= need.height(),
                     qPrintable(QStringLiteral("%1 on page %2: %3x%4 of %5x%6, dialog %7 min %8").arg(w->objectName()).arg(i).arg(w->width()).arg(w->height()).arg(need.width()).arg(need.height()).arg(w->window()->width()).arg(w->window()->minimumSizeHint().width())));
        }
    }
}

/** Japanese text arrives as an input method commits it. */
void commitText(QWidget *field, const QString &text)
{
    // The whole string arrives in one event, so a character made of two UTF-16 units, such as 𠮷,
    // is not split as it would be by typing unit by unit. The commit replaces selected text;
    // without a selection it goes in at the cursor.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(field, &event);
}

/** A value the operator never touched comes back from "設定" as it went in. */
TJobProp sample()
{
    // The values are chosen so that opening the dialog and pressing ButtonOK has nothing to
    // adjust. Changing one may break the round trip or the expected lists of the menu tests, which
    // start from the messages set here.
    TJobProp p = TJobProp::ConfigDefaults();
    p.CallInterval = 1800;
    p.OffHookTimeOut = 45;
    p.ElapsedLimit = 6;
    p.MaxCallMinutes = 25;
    p.Device = SimName;
    p.UseSAPI = true;
    // It has to be a voice the dialog lists. With speech on, a name that is not listed is replaced
    // by the first telephone voice, and the untouched round trip would no longer give back the
    // same settings.
    p.SpeechVoice = QString::fromLatin1(SimSpeech::PhoneVoiceName);
    p.SMTPHost = QStringLiteral("192.0.2.25");
    p.SMTPPort = 587;
    p.SMTPAuth = true;
    p.SMTPUser = QStringLiteral("notice");
    p.SMTPPassword = QStringLiteral("pa55word");
    p.MailFrom = QStringLiteral("caller@example.org");
    p.MailSubject = QStringLiteral("通知");
    p.WaveMessages.ReadyMessage = {QStringLiteral("/srv/ready.wav"), QStringLiteral("$1")};
    p.WaveMessages.MainMessage = {QStringLiteral("$0")};
    p.WaveMessages.StoppedMessage = {QStringLiteral("/srv/stopped.wav")};
    // Four texts fill the four fields exactly, so no padding is added on the way back. The empty
    // third one checks that a gap keeps its place: "終わり" has to stay registered text 4 and not
    // move up to 3.
    p.WaveMessages.RegistedMessage = {QStringLiteral("火災です"), QStringLiteral("訓練です"), QString(), QStringLiteral("終わり")};
    p.CanceledMessage = QStringLiteral("$2");
    p.TimeoverMessage = QStringLiteral("/srv/timeover.wav");
    p.OnHookMessage = QStringLiteral("$3");
    // An account is set although the device is the simulated line. A SIP device name would be
    // rewritten to follow the account, while the simulated line's name has to survive it.
    p.SIPServer = QStringLiteral("pbx.example.org");
    p.SIPUser = QStringLiteral("alice");
    p.SIPPassword = QStringLiteral("s3cret");
    // The code is "en" while the tests using this sample still read Japanese labels: the stored
    // language applies from the next start and does not retranslate the open dialog.
    p.Language = QStringLiteral("en");
    return p;
}

} // namespace

// Each test builds its own Rig, opens the dialog, works the controls by their object names and
// then compares the config or the visible state. A slot ending in _data supplies the rows for the
// slot named like it without that ending, and Qt Test runs the test once per row, with init()
// before each. The object names are thus part of what is tested: renaming a control in the dialog
// breaks the lookups here.
class TestSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void untouchedRoundTrip();
    void interval_data();
    void interval();
    void mailServer_data();
    void mailServer();
    void port_data();
    void port();
    void registeredTexts_data();
    void registeredTexts();
    void voices_data();
    void voices();
    void closingWithoutConfirming_data();
    void closingWithoutConfirming();
    void messageMenu_data();
    void messageMenu();
    void wavFilesAppended();
    void listButtons_data();
    void listButtons();
    void deviceChooser();
    void sipAccountOnPrivateCopy();
    void deviceFollowsTheAccount_data();
    void deviceFollowsTheAccount();
    void storedValueOutOfRange_data();
    void storedValueOutOfRange();
    void textsTheFileCannotHold_data();
    void textsTheFileCannotHold();
    void sipDisplayNameTheFileCannotHold();
    void waveFileNamesTheFileCannotHold();
    void mailUserOnlyWithAuthentication();
    void configureOtherDevices_data();
    void configureOtherDevices();
    void chooserForACall();
    void tabOrder_data();
    void tabOrder();
    void everyControlNamedAndReadable();
    void languageChooser_data();
    void languageChooser();
    void readsInEnglish();
    void everyTabInSight_data();
    void everyTabInSight();
};

// The next answer is state shared by the whole program. It is put back before each test and each
// data row, so that an answer set for a message box in one of them does not carry over into the
// next.
void TestSettingsDialog::init()
{
    MessageBox::setNextAnswer(MessageBox::Answer::None);
}

void TestSettingsDialog::untouchedRoundTrip()
{
    Rig rig;
    rig.config = sample();
    rig.open();
    QCOMPARE(rig.child<QTabWidget>(QStringLiteral("PageControl"))->currentIndex(), 0);
    QCOMPARE(rig.child<QLineEdit>(QStringLiteral("EditDevice"))->text(), SimLabel);
    QCOMPARE(rig.child<QComboBox>(QStringLiteral("ComboBoxSpeechEngine"))->currentText(),
             QString::fromLatin1(SimSpeech::PhoneVoiceName));
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QCOMPARE(*rig.result, true);
    // Compares the settings as a whole, so a value the dialog rounds, trims or drops without being
    // asked shows up here even if no other test looks at that field.
    QVERIFY(rig.config == sample());
}

void TestSettingsDialog::interval_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("typed"); // minutes typed into the field; -1: left as shown
    QTest::newRow("whole hour") << 3600 << 60 << 3600 << -1;
    // The field works in whole minutes and the setting in seconds. 90 s is 1.5 minutes and shows
    // as 2, and 89 s is about 1.48 and shows as 1. Writing the shown value back would turn 90 into
    // 120, so an unchanged field must leave the stored seconds alone.
    QTest::newRow("90 s shows 2, kept untouched") << 90 << 2 << 90 << -1;
    QTest::newRow("89 s shows 1, kept untouched") << 89 << 1 << 89 << -1;
    QTest::newRow("zero") << 0 << 0 << 0 << -1;
    QTest::newRow("typed minutes") << 90 << 2 << 300 << 5;
    // What counts is the value at the end, not whether keys were pressed: typing 2 over the shown
    // 2 keeps the 90 s and does not store 120.
    QTest::newRow("typed back to what it showed") << 90 << 2 << 90 << 2;
}

void TestSettingsDialog::interval()
{
    QFETCH(int, seconds);
    Rig rig;
    rig.config.CallInterval = seconds;
    rig.open();
    QFETCH(int, typed);
    auto *spin = rig.child<QSpinBox>(QStringLiteral("JvSpinEditCallInterval"));
    QTEST(spin->value(), "shown");
    if (typed >= 0) {
        rig.focus(spin);
        // The shown number is selected so that the typed digits replace it; otherwise 5 typed at
        // the 2 would give a two-digit number.
        spin->selectAll();
        QTest::keyClicks(spin, QString::number(typed));
    }
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QTEST(int(rig.config.CallInterval), "stored");
}

void TestSettingsDialog::mailServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("typed"); // replaces the field's text when not null
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");
    // A null string means that the field is not touched. It differs from "", which is a real,
    // empty value; the test tells the two apart with isNull().
    const QString untouched;
    QTest::newRow("host name kept") << "smtp.example.org" << untouched << "smtp.example.org" << "smtp.example.org";
    // The address is shown with its leading zeros dropped, 001 as 1 and 010 as 10, but the stored
    // spelling comes back unchanged as long as nobody edits the field.
    QTest::newRow("IPv4 as four numbers, kept untouched") << "192.168.001.010" << untouched << "192.168.1.10" << "192.168.001.010";
    // Once typed, the address is stored as four plain decimal numbers: 010 becomes 10. Read as
    // octal it would have been 8.
    QTest::newRow("IPv4 typed as four numbers") << "" << "010.0.0.1" << "" << "10.0.0.1";
    QTest::newRow("IPv6 kept") << "2001:db8::25" << untouched << "2001:db8::25" << "2001:db8::25";
    QTest::newRow("empty stays empty") << "" << untouched << "" << "";
    QTest::newRow("typed host name") << "192.0.2.1" << "mail.example.jp" << "192.0.2.1" << "mail.example.jp";
    // Blanks at both ends are cut from what is stored, as a pasted name easily brings them along.
    QTest::newRow("typed with blanks") << "" << " relay.local " << "" << "relay.local";
}

void TestSettingsDialog::mailServer()
{
    QFETCH(QString, host);
    QFETCH(QString, typed);
    Rig rig;
    rig.config.SMTPHost = host;
    rig.open();
    auto *field = rig.child<QLineEdit>(QStringLiteral("JvIPAddressMail"));
    QTEST(field->text(), "shown");
    if (!typed.isNull()) {
        rig.focus(field);
        field->selectAll();
        QTest::keyClicks(field, typed);
    }
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QTEST(rig.config.SMTPHost, "stored");
}

void TestSettingsDialog::port_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("empty stores 0") << "" << 0;
    // The letters are refused while typing, so 2, a, 5, b leaves 25 in the field.
    QTest::newRow("digits only") << "2a5b" << 25;
    QTest::newRow("highest") << "65535" << 65535;
    // The limit works on each key: 6553 is taken, and the last 6 would make 65536, above 65535, so
    // it is refused. What remains and is stored is 6553, not the highest port.
    QTest::newRow("above the highest") << "65536" << 6553;
}

void TestSettingsDialog::port()
{
    QFETCH(QString, typed);
    Rig rig;
    rig.config.SMTPPort = 25;
    rig.open();
    auto *field = rig.child<QLineEdit>(QStringLiteral("JvValidateEditSMTPPort"));
    QCOMPARE(field->text(), QStringLiteral("25"));
    rig.focus(field);
    field->selectAll();
    // The old 25 is deleted by a key of its own. For the row that types nothing this leaves a
    // really empty field, and the other rows start from an empty one as well.
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, typed);
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QTEST(int(rig.config.SMTPPort), "stored");
}

void TestSettingsDialog::registeredTexts_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("after");
    // The dialog has four fields, so two stored texts are shown with two empty ones after them.
    // After the edit the list is stored with four entries, the last two empty.
    QTest::newRow("two padded to four") << QStringList{"一", "二"} << QStringList{"一", "二", "", ""}
                                        << QStringList{"一*", "二", "", ""};
    // Texts five and six have no field. They must come back behind the four edited ones and not be
    // cut off, here as "5" and "6" after "1*" to "4".
    QTest::newRow("six: five and six kept") << QStringList{"1", "2", "3", "4", "5", "6"} << QStringList{"1", "2", "3", "4"}
                                            << QStringList{"1*", "2", "3", "4", "5", "6"};
    QTest::newRow("none") << QStringList{} << QStringList{"", "", "", ""} << QStringList{"*", "", "", ""};
}

void TestSettingsDialog::registeredTexts()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, shown);
    Rig rig;
    rig.config.WaveMessages.RegistedMessage = stored;
    rig.open();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(rig.child<QLineEdit>(QStringLiteral("EditRegistedMsg%1").arg(i + 1))->text(), shown.at(i));
    auto *first = rig.child<QLineEdit>(QStringLiteral("EditRegistedMsg1"));
    rig.focus(first);
    // Puts the cursor behind the text without selecting it, so the star is appended: "一" becomes
    // "一*".
    first->end(false);
    QTest::keyClicks(first, QStringLiteral("*"));
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QTEST(rig.config.WaveMessages.RegistedMessage, "after");
}

void TestSettingsDialog::voices_data()
{
    QTest::addColumn<bool>("engine");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("speech"); // 合成音声を使用する
    const QString phone = QString::fromLatin1(SimSpeech::PhoneVoiceName);
    const QString desktop = QString::fromLatin1(SimSpeech::DesktopVoiceName);
    QTest::newRow("phone voice selected") << true << true << phone << QStringList{phone} << phone << false;
    // With speech off a voice is not required. A stored name that is not in the list selects
    // nothing, and confirming stores an empty name.
    QTest::newRow("no longer installed") << true << true << "Old voice" << QStringList{phone} << "" << false;
    // The simulated engine also has a desktop voice, but the list offers just the telephone voice,
    // so a stored desktop voice is treated like one that is not installed.
    QTest::newRow("not for the telephone") << true << true << desktop << QStringList{phone} << "" << false;
    QTest::newRow("letter case counts") << true << true << phone.toLower() << QStringList{phone} << "" << false;
    QTest::newRow("engine without voices") << true << false << phone << QStringList{} << "" << false;
    // Without an engine nothing is known of the voices: the stored name stays.
    QTest::newRow("no engine") << false << true << "Old voice" << QStringList{} << "Old voice" << false;
    // Speech on: a voice is needed, the first telephone voice it is.
    QTest::newRow("speech on, none stored") << true << true << "" << QStringList{phone} << phone << true;
    QTest::newRow("speech on, no longer installed") << true << true << "Old voice" << QStringList{phone} << phone << true;
    // Speech on without a voice does not keep the dialog from being confirmed; it closes and
    // stores an empty name.
    QTest::newRow("speech on, without voices") << true << false << "Old voice" << QStringList{} << "" << true;
}

void TestSettingsDialog::voices()
{
    QFETCH(bool, engine);
    QFETCH(bool, installed);
    QFETCH(QString, voice);
    QFETCH(QStringList, listed);
    QFETCH(bool, speech);
    QFETCH(QString, stored);
    Rig rig;
    rig.speech.setVoicesInstalled(installed);
    rig.config.SpeechVoice = voice;
    rig.config.UseSAPI = speech;
    rig.open(rig.services(engine));
    auto *box = rig.child<QComboBox>(QStringLiteral("ComboBoxSpeechEngine"));
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    QCOMPARE(items, listed);
    // The index can be derived from the stored name because the rows list one voice at most: it is
    // 0 when that voice ends up stored and -1 otherwise. In the row without an engine the old name
    // is stored although the list is empty, so it also gives -1.
    QCOMPARE(box->currentIndex(), listed.contains(stored) ? 0 : -1);
    auto *note = rig.child<QLabel>(QStringLiteral("LabelSpeechEngineNote"));
    QCOMPARE(box->isEnabled(), !listed.isEmpty());
    // isHidden() asks whether the note itself was hidden. isVisible() would also be false because
    // another page is in front, and the check would then say nothing about the note.
    QCOMPARE(!note->isHidden(), listed.isEmpty());
    // Everything else stays editable without a voice.
    auto *subject = rig.child<QLineEdit>(QStringLiteral("EditMailSubject"));
    rig.focus(subject);
    commitText(subject, QStringLiteral("件名"));
    auto *operatorMail = rig.child<QLineEdit>(QStringLiteral("EditOperatorMail"));
    rig.focus(operatorMail);
    // The blanks around the address are there on purpose: the stored value checked at the end has
    // to be without them.
    commitText(operatorMail, QStringLiteral(" ops@example.org "));
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QTEST(rig.config.SpeechVoice, "stored");
    QCOMPARE(rig.config.MailSubject, QStringLiteral("件名"));
    QCOMPARE(rig.config.OperatorMailAddress, QStringLiteral("ops@example.org"));
}

void TestSettingsDialog::closingWithoutConfirming_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    // Enter in a field closes nothing: the edits of all five pages stay.
    for (const char *field : {"EditMailUser", "EditMailPassword", "EditMailFrom", "EditMailSubject", "EditRegistedMsg1",
                              "EditRegistedMsg4", "EditCancelMsg", "EditTimeoverMsg", "EditOnHookMsg", "JvIPAddressMail",
                              "JvValidateEditSMTPPort"})
        QTest::addRow("Enter in %s", field) << field << int(Qt::Key_Return);
    // The keypad key is a key code of its own, Qt::Key_Enter, and a number field handles keys
    // differently from a text field, so this pair gets its own row.
    QTest::newRow("keypad Enter in a number") << "JvSpinEditOffHookTimeOut" << int(Qt::Key_Enter);
    QTest::newRow("Escape") << "EditMailFrom" << int(Qt::Key_Escape);
}

void TestSettingsDialog::closingWithoutConfirming()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    Rig rig;
    rig.config = sample();
    rig.open();
    // A button that had the focus before does not keep Enter for itself.
    rig.child<QPushButton>(QStringLiteral("ButtonOK"))->setFocus();
    QWidget *w = rig.child<QWidget>(field);
    rig.focus(w);
    // Makes a real edit first. Without it the final comparison with sample() would hold even if
    // cancelling failed to throw the changes away.
    QTest::keyClicks(w, QStringLiteral("9"));
    QTest::keyClick(w, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    if (key != Qt::Key_Escape) {
        // Closing would reach the callback through the event loop, so the test lets events run for
        // 50 ms before it decides that Enter closed nothing.
        QTest::qWait(50);
        QVERIFY(!rig.result.has_value());
        QVERIFY(rig.dialog && rig.dialog->isVisible());
        // Line edits and spin boxes both offer a "text" property, so the same check shows for
        // either kind that the typed 9 is still in the field.
        QCOMPARE(w->property("text").isValid() ? w->property("text").toString().contains(u'9') : true, true);
        QVERIFY(rig.close(QStringLiteral("ButtonCancel")));
    }
    QTRY_VERIFY(rig.result.has_value());
    QCOMPARE(*rig.result, false);
    QVERIFY(rig.config == sample());
    QTRY_VERIFY(!rig.dialog); // freed once closed
}

void TestSettingsDialog::messageMenu_data()
{
    QTest::addColumn<QString>("arrow");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("expected");
    // A single text holds one message, so a choice replaces it; a list gets the choice added at
    // its end. Registered text n is written as "$n" and the custom text as "$0".
    QTest::newRow("registered 3 replaces the cancel text")
        << "ButtonCancelAddMenu" << "MenuItemRegisted3" << QStringList{} << "EditCancelMsg" << QStringList{"$3"};
    QTest::newRow("custom text appended to a list")
        << "ButtonReadyAddMenu" << "MenuItemCustom" << QStringList{} << "ListBoxReadyMsg"
        << QStringList{"/srv/ready.wav", "$1", "$0"};
    QTest::newRow("registered 1 into the stopped list")
        << "ButtonStoppedAddMenu" << "MenuItemRegisted1" << QStringList{} << "ListBoxStoppedMsg"
        << QStringList{"/srv/stopped.wav", "$1"};
    QTest::newRow("a text takes the first of several files")
        << "ButtonOnHookAddMenu" << "MenuItemWaveFile" << QStringList{"/w/a.wav", "/w/b.wav"} << "EditOnHookMsg"
        << QStringList{"/w/a.wav"};
    QTest::newRow("files from the menu into a list")
        << "ButtonMainAddMenu" << "MenuItemWaveFile" << QStringList{"/w/a.wav", "/w/b.wav"} << "ListBoxMainMsg"
        << QStringList{"$0", "/w/a.wav", "/w/b.wav"};
    // An empty list of file names stands for a file dialog closed without a choice, so the old
    // text has to stay.
    QTest::newRow("cancelled file dialog changes nothing")
        << "ButtonTimeoverAddMenu" << "MenuItemWaveFile" << QStringList{} << "EditTimeoverMsg"
        << QStringList{"/srv/timeover.wav"};
}

void TestSettingsDialog::messageMenu()
{
    QFETCH(QString, arrow);
    QFETCH(QString, item);
    QFETCH(QStringList, files);
    QFETCH(QString, target);
    QFETCH(QStringList, expected);
    Rig rig;
    rig.config = sample();
    rig.open();
    // The menu acts on the target it last dropped down from.
    rig.menu(QStringLiteral("ButtonMainAddMenu"), QStringLiteral("MenuItemRegisted4"));
    QCOMPARE(rig.entries(QStringLiteral("ListBoxMainMsg")).last(), QStringLiteral("$4"));
    // takeItem hands the item over to the caller, which has to delete it. Row 1 is the "$4" just
    // added behind "$0"; taking it out restores the list, so that the row that uses ListBoxMainMsg
    // finds its expected start.
    delete rig.child<QListWidget>(QStringLiteral("ListBoxMainMsg"))->takeItem(1);

    FileDialog::setNextFileNames(files);
    rig.menu(arrow, item);
    if (item == u"MenuItemWaveFile")
        QCOMPARE(FileDialog::lastTitle(), QStringLiteral("メッセージファイルの選択"));
    // The target is either a single text or a list. The lookup as a line edit fails for a list,
    // and that decides which comparison applies.
    if (auto *text = rig.dialog->findChild<QLineEdit *>(target)) {
        QTRY_COMPARE(text->text(), expected.first());
    } else {
        QTRY_COMPARE(rig.entries(target), expected);
    }
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
}

void TestSettingsDialog::wavFilesAppended()
{
    Rig rig;
    rig.config = sample();
    rig.open();
    const QStringList three{QStringLiteral("/m/1.wav"), QStringLiteral("/m/2.wav"), QStringLiteral("/m/3.wav")};
    FileDialog::setNextFileNames(three);
    rig.click(QStringLiteral("ButtonStoppedAdd"));
    // One entry was there and three files are added, so the list is complete at four.
    QTRY_COMPARE(rig.entries(QStringLiteral("ListBoxStoppedMsg")).size(), 4);
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    // The files go behind the old entry in the order in which they were chosen. The check of the
    // ready list after this one shows that the button of one list leaves another alone.
    QCOMPARE(rig.config.WaveMessages.StoppedMessage, QStringList{QStringLiteral("/srv/stopped.wav")} + three);
    QCOMPARE(rig.config.WaveMessages.ReadyMessage, sample().WaveMessages.ReadyMessage);
}

void TestSettingsDialog::listButtons_data()
{
    QTest::addColumn<int>("row"); // selected entry, -1: none
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("selected");
    const QStringList abc{"a", "b", "c"};
    QTest::newRow("up on the first") << 0 << "ButtonReadyUp" << abc << 0;
    QTest::newRow("down on the last") << 2 << "ButtonReadyDown" << abc << 2;
    // The selection moves with the entry: "b" goes from row 1 to row 0 and stays selected, so
    // pressing the button again would go on moving the same entry.
    QTest::newRow("up on the second") << 1 << "ButtonReadyUp" << QStringList{"b", "a", "c"} << 0;
    QTest::newRow("down on the first") << 0 << "ButtonReadyDown" << QStringList{"b", "a", "c"} << 1;
    QTest::newRow("delete without selection") << -1 << "ButtonReadyDelete" << abc << -1;
    // Nothing is selected after a deletion, so a second click on the delete button does not remove
    // the neighbour that moved up.
    QTest::newRow("delete the middle") << 1 << "ButtonReadyDelete" << QStringList{"a", "c"} << -1;
    QTest::newRow("up without selection") << -1 << "ButtonReadyUp" << abc << -1;
}

void TestSettingsDialog::listButtons()
{
    QFETCH(int, row);
    QFETCH(QString, button);
    QFETCH(QStringList, after);
    QFETCH(int, selected);
    Rig rig;
    rig.config.WaveMessages.ReadyMessage = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    rig.open();
    auto *list = rig.child<QListWidget>(QStringLiteral("ListBoxReadyMsg"));
    if (row >= 0) {
        rig.focus(list);
        // The rectangle of a row is known only once the list has been laid out; a click at the
        // centre of an invalid one would miss the entry.
        QTRY_VERIFY(list->visualItemRect(list->item(row)).isValid());
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(list->currentRow(), row);
    }
    rig.click(button);
    QCOMPARE(rig.entries(QStringLiteral("ListBoxReadyMsg")), after);
    // The selection is read, not currentRow(), because a list can have a current row without a
    // selected one, and the expected -1 is about the selection.
    const QList<QListWidgetItem *> chosen = list->selectedItems();
    QCOMPARE(chosen.isEmpty() ? -1 : list->row(chosen.first()), selected);
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QCOMPARE(rig.config.WaveMessages.ReadyMessage, after);
}

void TestSettingsDialog::deviceChooser()
{
    Rig rig;
    rig.config.Device = QStringLiteral("SIP");
    rig.open();
    auto *edit = rig.child<QLineEdit>(QStringLiteral("EditDevice"));
    QVERIFY(edit->isReadOnly());

    // Cancelled: nothing changes.
    rig.click(QStringLiteral("ButtonDevice"));
    auto *chooser = rig.dialog->findChild<TFormChooseDevice *>();
    QVERIFY(chooser);
    QTRY_VERIFY(chooser->isVisible());
    QVERIFY(chooser->isModal());
    auto *list = chooser->findChild<QListWidget *>(QStringLiteral("ListBoxDevices"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("SIP回線"));
    QCOMPARE(list->accessibleName(), QStringLiteral("使用する回線デバイスを選んでください"));
    QCOMPARE(list->item(1)->text(), SimLabel);
    QCOMPARE(list->currentRow(), 0); // the current device preselected
    // Chooses the other line before cancelling, so that the unchanged text in EditDevice shows
    // that the choice was dropped.
    list->setCurrentRow(1);
    QTest::mouseClick(chooser->findChild<QPushButton *>(QStringLiteral("ButtonCancel")), Qt::LeftButton);
    // Waits until the cancelled chooser is gone from the dialog. The second lookup could otherwise
    // find the old chooser instead of the new one.
    QTRY_VERIFY(!rig.dialog->findChild<TFormChooseDevice *>());
    QCOMPARE(edit->text(), QStringLiteral("SIP回線"));

    // Confirmed with a double-click on a device.
    rig.click(QStringLiteral("ButtonDevice"));
    chooser = rig.dialog->findChild<TFormChooseDevice *>();
    QVERIFY(chooser);
    list = chooser->findChild<QListWidget *>(QStringLiteral("ListBoxDevices"));
    QTRY_VERIFY(list->visualItemRect(list->item(1)).isValid());
    const QRect r = list->visualItemRect(list->item(1));
    // A real double-click begins with a single click that selects the row, so both are sent, to
    // the viewport, which is the part of the list that receives mouse events.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTRY_COMPARE(edit->text(), SimLabel);
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QCOMPARE(rig.config.Device, SimName);
}

void TestSettingsDialog::sipAccountOnPrivateCopy()
{
    // Runs the same edit twice. Confirming the account dialog always changes the private copy;
    // whether it reaches the caller's settings depends on how the settings dialog itself is
    // closed.
    for (const bool confirmSettings : {false, true}) {
        Rig rig;
        rig.config.Device = QStringLiteral("SIP");
        const TJobProp before = rig.config;
        rig.open();
        rig.click(QStringLiteral("ButtonConfig"));
        auto *account = rig.dialog->findChild<TFormSipAccount *>();
        QVERIFY(account);
        QTRY_VERIFY(account->isVisible());
        QVERIFY(account->isModal());
        auto type = [account](const char *name, const QString &text) {
            auto *field = account->findChild<QLineEdit *>(QLatin1String(name));
            QVERIFY(field);
            field->setFocus();
            QTest::keyClicks(field, text);
        };
        type("EditSipServer", QStringLiteral("127.0.0.1:5070"));
        type("EditSipUser", QStringLiteral("bob"));
        type("EditSipPassword", QStringLiteral("hunter2"));
        auto *password = account->findChild<QLineEdit *>(QStringLiteral("EditSipPassword"));
        // displayText() is what the operator sees: one star for each of the seven characters of
        // "hunter2".
        QCOMPARE(password->displayText(), QStringLiteral("*******"));
        // The second transport entry; confirming stores it as "TCP".
        account->findChild<QComboBox *>(QStringLiteral("ComboBoxSipTransport"))->setCurrentIndex(1);
        QTest::mouseClick(account->findChild<QPushButton *>(QStringLiteral("ButtonOK")), Qt::LeftButton);
        // The selected SIP line is named after its new account.
        QTRY_COMPARE(rig.child<QLineEdit>(QStringLiteral("EditDevice"))->text(), QStringLiteral("SIP回線 (bob@127.0.0.1:5070)"));

        QVERIFY(rig.close(confirmSettings ? QStringLiteral("ButtonOK") : QStringLiteral("ButtonCancel")));
        if (!confirmSettings) {
            QVERIFY(rig.config == before); // the account was edited on the private copy
            continue;
        }
        QCOMPARE(rig.config.SIPServer, QStringLiteral("127.0.0.1:5070"));
        QCOMPARE(rig.config.SIPUser, QStringLiteral("bob"));
        QCOMPARE(rig.config.SIPPassword, QStringLiteral("hunter2"));
        QCOMPARE(rig.config.SIPTransport, QStringLiteral("TCP"));
        // The device name is rebuilt from the account as "SIP: user@server", while the label
        // checked above has the form "SIP回線 (user@server)". The settings get the name, never the
        // label.
        QCOMPARE(rig.config.Device, QStringLiteral("SIP: bob@127.0.0.1:5070"));
    }
}

void TestSettingsDialog::deviceFollowsTheAccount_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("device");
    // A SIP device name carries its account, so it can be older than the account in the settings.
    // The account decides: with bob at new.example.org the stored alice name is replaced on
    // confirming.
    QTest::newRow("name of an earlier account") << "SIP: alice@old.example.org" << "new.example.org" << "bob"
                                                << "SIP: bob@new.example.org";
    QTest::newRow("account added") << "SIP" << "pbx.example.org" << "carol" << "SIP: carol@pbx.example.org";
    // Without an account the name shrinks to the bare "SIP", which is still the SIP line.
    QTest::newRow("account removed") << "SIP: alice@old.example.org" << "" << "" << "SIP";
    QTest::newRow("simulated line stays") << SimName << "pbx.example.org" << "carol" << SimName;
}

void TestSettingsDialog::deviceFollowsTheAccount()
{
    QFETCH(QString, stored);
    QFETCH(QString, server);
    QFETCH(QString, user);
    Rig rig;
    rig.config.Device = stored;
    rig.config.SIPServer = server;
    rig.config.SIPUser = user;
    QFETCH(QString, device);
    rig.open();
    // The correction already shows when the dialog opens, before anything is confirmed: the label
    // belongs to the expected device, not to the stored one.
    QCOMPARE(rig.child<QLineEdit>(QStringLiteral("EditDevice"))->text(), deviceLabel(device));
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QCOMPARE(rig.config.Device, device);
}

void TestSettingsDialog::storedValueOutOfRange_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("typed");
    QTest::newRow("negative time-out") << "JvSpinEditOffHookTimeOut" << "-5"
                                       << "「呼出待ち時間」の値 -5 は、使える範囲（0～2147483647）の外です。" << "30";
    // The setting is in seconds and the field in minutes: -120 s shows as -2. The upper limit is
    // the largest 32-bit number divided by 60, 2147483647 / 60, rounded down to 35791394, so that
    // the minutes still fit once turned back into seconds.
    QTest::newRow("negative interval") << "JvSpinEditCallInterval" << "-2"
                                       << "「間隔」の値 -2 は、使える範囲（0～35791394）の外です。" << "10";
    QTest::newRow("negative duration") << "JvSpinEditElapsedLimit" << "-1"
                                       << "「継続時間」の値 -1 は、使える範囲（0～2147483647）の外です。" << "3";
    QTest::newRow("port above the highest") << "JvValidateEditSMTPPort" << "70000"
                                            << "「ポート番号」の値 70000 は、使える範囲（0～65535）の外です。" << "587";
}

void TestSettingsDialog::storedValueOutOfRange()
{
    // Shown as stored, refused until put right; nothing is changed in silence.
    QFETCH(QString, field);
    QFETCH(QString, warning);
    QFETCH(QString, typed);
    Rig rig;
    // Each row makes one field wrong and gives the others valid values, so the warning can only be
    // about the field under test.
    rig.config.OffHookTimeOut = field == u"JvSpinEditOffHookTimeOut" ? -5 : 30;
    rig.config.CallInterval = field == u"JvSpinEditCallInterval" ? -120 : 600;
    rig.config.ElapsedLimit = field == u"JvSpinEditElapsedLimit" ? -1 : 12;
    rig.config.SMTPPort = field == u"JvValidateEditSMTPPort" ? 70000 : 25;
    rig.open();
    QWidget *w = rig.child<QWidget>(field);
    auto *spin = qobject_cast<QSpinBox *>(w);
    QTEST(spin ? spin->text() : qobject_cast<QLineEdit *>(w)->text(), "shown");

    // Starts from the message page, which holds none of the tested fields. The dialog has to bring
    // up the right page itself for the check that the field is visible to hold.
    rig.child<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(2);
    const int boxes = MessageBox::count();
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    rig.click(QStringLiteral("ButtonOK"));
    QCOMPARE(MessageBox::count(), boxes + 1);
    QVERIFY2(MessageBox::lastText().startsWith(warning), qPrintable(MessageBox::lastText()));
    // Handles the pending events once, so that a close that had been queued in spite of the
    // warning would show in result.
    QTest::qWait(0);
    QVERIFY(!rig.result.has_value());
    QVERIFY(w->isVisible()); // its page is shown
    // A spin box is made of an outer widget and an inner line edit, and the focus may be reported
    // for the inner one, so both count.
    QCOMPARE(QApplication::focusWidget() == w || w->isAncestorOf(QApplication::focusWidget()), true);

    if (spin)
        spin->selectAll();
    else
        qobject_cast<QLineEdit *>(w)->selectAll();
    QTest::keyClicks(w, typed);
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QCOMPARE(*rig.result, true);
    // What is typed into the interval is minutes and is stored times 60, so 10 becomes 600 s. The
    // other three fields are stored as typed.
    const qint64 seconds = field == u"JvSpinEditCallInterval" ? typed.toInt() * 60 : typed.toInt();
    const qint64 stored = field == u"JvSpinEditOffHookTimeOut" ? rig.config.OffHookTimeOut
        : field == u"JvSpinEditCallInterval"                    ? rig.config.CallInterval
        : field == u"JvSpinEditElapsedLimit"                    ? rig.config.ElapsedLimit
                                                                : rig.config.SMTPPort;
    QCOMPARE(stored, seconds);
}

void TestSettingsDialog::textsTheFileCannotHold_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("says");
    // The warning names the refused characters with their code points. 🎵 takes two UTF-16 units
    // but has to appear as one character, U+1F3B5, and the characters around the refused ones must
    // not be listed.
    QTest::newRow("registered text") << "EditRegistedMsg2" << "森鷗外🎵テスト"
                                     << "「登録メッセージ2($2)」に、保存できない文字があります: 鷗 (U+9DD7)、🎵 (U+1F3B5)";
    QTest::newRow("wave dash in a system text") << "EditOnHookMsg" << "/srv/案内〜春.wav"
                                                << "「メッセージ終了」に、保存できない文字があります: 〜 (U+301C)";
    // Not each unusual character is refused: ① may stay and 𠮷 may not, so the message has to name
    // 𠮷 alone.
    QTest::newRow("mail subject") << "EditMailSubject" << "①は可、𠮷は不可"
                                  << "「件名:」に、保存できない文字があります: 𠮷 (U+20BB7)";
}

void TestSettingsDialog::textsTheFileCannotHold()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, says);
    Rig rig;
    rig.config = sample();
    rig.open();
    auto *edit = rig.child<QLineEdit>(field);
    rig.focus(edit);
    edit->selectAll();
    commitText(edit, text);
    // Goes back to the first page, so that the focus on the field afterwards shows that the dialog
    // found its way to the page with the wrong text.
    rig.child<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(0);
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    rig.click(QStringLiteral("ButtonOK"));
    QVERIFY2(MessageBox::lastText().startsWith(says), qPrintable(MessageBox::lastText()));
    QTest::qWait(0);
    QVERIFY(!rig.result.has_value());
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->text(), text); // left for the operator to change

    edit->selectAll();
    // The same text without the refused characters. It has to go through at once, which shows that
    // the refusal leaves the dialog usable.
    commitText(edit, QStringLiteral("森外テスト"));
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QCOMPARE(*rig.result, true);
}

void TestSettingsDialog::sipDisplayNameTheFileCannotHold()
{
    TJobProp settings = sample();
    // The account dialog is opened by itself here, without the settings dialog around it, so it
    // has to make this check on its own.
    TFormSipAccount account(settings, {});
    account.show();
    auto *name = account.findChild<QLineEdit *>(QStringLiteral("EditSipDisplayName"));
    name->setFocus();
    commitText(name, QStringLiteral("森鷗外"));
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    QTest::mouseClick(account.findChild<QPushButton *>(QStringLiteral("ButtonOK")), Qt::LeftButton);
    QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("「表示名」に、保存できない文字があります: 鷗 (U+9DD7)")),
             qPrintable(MessageBox::lastText()));
    QTest::qWait(0);
    QVERIFY(account.isVisible());
    // A dialog's result starts as Rejected and changes when it is accepted. Together with the
    // visible dialog this shows that ButtonOK did not accept it.
    QCOMPARE(account.result(), int(QDialog::Rejected));
}

void TestSettingsDialog::waveFileNamesTheFileCannotHold()
{
    Rig rig;
    rig.config = sample();
    rig.open();
    const int boxes = MessageBox::count();
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    // Two names hold a character that cannot be stored and the one between them does not. The good
    // file has to be added all the same, and both refused ones belong in a single message.
    FileDialog::setNextFileNames({QStringLiteral("/m/案内〜春.wav"), QStringLiteral("/m/夏.wav"), QStringLiteral("/m/森鷗外.wav")});
    rig.click(QStringLiteral("ButtonMainAdd"));
    QTRY_COMPARE(MessageBox::count(), boxes + 1);
    const QString text = MessageBox::lastText();
    for (const char *part : {"〜 (U+301C)、鷗 (U+9DD7)", "/m/案内〜春.wav", "/m/森鷗外.wav", "名前を"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(text));
    // The accepted file must not appear in the message, or the operator would take it for refused
    // as well.
    QVERIFY(!text.contains(QStringLiteral("夏")));
    QCOMPARE(rig.entries(QStringLiteral("ListBoxMainMsg")), (QStringList{QStringLiteral("$0"), QStringLiteral("/m/夏.wav")}));
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QCOMPARE(rig.config.WaveMessages.MainMessage, (QStringList{QStringLiteral("$0"), QStringLiteral("/m/夏.wav")}));
}

void TestSettingsDialog::mailUserOnlyWithAuthentication()
{
    Rig rig;
    rig.config = sample();
    // Authentication is switched off while the sample keeps a user and a password, so the test can
    // see that disabled fields do not lose their stored contents.
    rig.config.SMTPAuth = false;
    rig.open();
    auto *user = rig.child<QLineEdit>(QStringLiteral("EditMailUser"));
    auto *password = rig.child<QLineEdit>(QStringLiteral("EditMailPassword"));
    QVERIFY(!user->isEnabled());
    QVERIFY(!password->isEnabled());
    auto *auth = rig.child<QCheckBox>(QStringLiteral("CheckBoxSMTPAuth"));
    rig.focus(auth);
    // The space bar toggles the focused check box, which has to enable both fields at once,
    // without reopening the dialog.
    QTest::keyClick(auth, Qt::Key_Space);
    QVERIFY(user->isEnabled());
    QVERIFY(password->isEnabled());
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QVERIFY(rig.config.SMTPAuth);
    QCOMPARE(rig.config.SMTPUser, sample().SMTPUser); // kept while it was off
}

void TestSettingsDialog::configureOtherDevices_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("says");
    // The simulated line has no settings dialog of its own; the button shows a message with an
    // example of its call text instead.
    QTest::newRow("simulated line") << SimName << "sim:answer=1.5;keys=1@3,9@8,#@8.5";
    QTest::newRow("no device") << "" << "回線デバイスが選ばれていません";
    QTest::newRow("unknown device") << "Modem 1" << "回線デバイス「Modem 1」はありません";
}

void TestSettingsDialog::configureOtherDevices()
{
    QFETCH(QString, device);
    QFETCH(QString, says);
    Rig rig;
    rig.config.Device = device;
    rig.open();
    const int before = MessageBox::count();
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    rig.click(QStringLiteral("ButtonConfig"));
    QCOMPARE(MessageBox::count(), before + 1);
    QVERIFY2(MessageBox::lastText().contains(says), qPrintable(MessageBox::lastText()));
    QVERIFY(!rig.dialog->findChild<TFormSipAccount *>());
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    // Asking for the configuration of a missing or unknown device leaves the name as stored, even
    // when it is empty or names no line the program has.
    QCOMPARE(rig.config.Device, device);
}

void TestSettingsDialog::chooserForACall()
{
    // The line selector of a windowed run asks when no device is configured;
    // the call waits for the answer while events (timers, calls) go on.
    QTemporaryDir dir;
    TJobProp config = TJobProp::ConfigDefaults();
    auto selector = createLineSelector(config, dir.path());
    QWidget window;
    window.show();
    bool abandon = false;
    // The chooser gets two functions and no fixed values: one gives the window to open on, the
    // other tells whether the run has ended meanwhile. The second is asked while the chooser
    // waits, which is why changing abandon later has an effect.
    selector->setChooser(waitingDeviceChooser([&window] { return &window; }, [&abandon] { return abandon; }));

    // Counts timer events to show that the program keeps running. If the wait for an answer
    // blocked the event loop, the counter would stand still.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    // Has to be queued before SetSelectedDevice, which does not return until the chooser is
    // answered. The code in it runs inside that wait and plays the operator.
    QTimer::singleShot(0, [&] {
        // Lets at least three ticks pass while the chooser is open, so the later check of the
        // count proves that timers ran during the call and not just before it.
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
        auto *chooser = window.findChild<TFormChooseDevice *>();
        QVERIFY(chooser && chooser->isVisible() && chooser->isModal());
        auto *list = chooser->findChild<QListWidget *>(QStringLiteral("ListBoxDevices"));
        list->setCurrentRow(1);
        QTest::mouseClick(chooser->findChild<QPushButton *>(QStringLiteral("ButtonOK")), Qt::LeftButton);
    });
    // An empty name means that no device is configured, so the selector turns to the chooser. When
    // the call returns, the chosen device is already selected.
    selector->SetSelectedDevice(QString());
    QCOMPARE(selector->SelectedDevice(), SimName);
    QVERIFY(ticks >= 3);

    // A run that ends meanwhile closes the chooser: the call gets no device.
    QTimer::singleShot(50, [&abandon] { abandon = true; });
    // "Modem 1" is not a known line, so the chooser is asked here too. After about 50 ms abandon
    // turns true and the call ends with an exception in place of a device.
    QVERIFY_THROWS_EXCEPTION(ETapiError, selector->SetSelectedDevice(QStringLiteral("Modem 1")));
    QTRY_VERIFY(!window.findChild<TFormChooseDevice *>());
    // The failed choice does not disturb the selection from before: the simulated line is still
    // the selected one.
    QCOMPARE(selector->SelectedDevice(), SimName);
}

void TestSettingsDialog::tabOrder_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("common") << "TabSheetCommon"
                            << QStringList{"JvSpinEditCallInterval", "JvSpinEditOffHookTimeOut", "JvSpinEditElapsedLimit",
                                           "SpinMaxCallMinutes", "ComboBoxLanguage"};
    QTest::newRow("device") << "TabSheetDevice"
                            << QStringList{"EditDevice", "ButtonDevice", "ButtonConfig", "CheckBoxSAPI",
                                           "ComboBoxSpeechEngine", "EditRegistedMsg1", "EditRegistedMsg2",
                                           "EditRegistedMsg3", "EditRegistedMsg4"};
    QTest::newRow("messages") << "TabSheetMessage"
                              << QStringList{"ListBoxReadyMsg", "ButtonReadyAdd", "ButtonReadyAddMenu",
                                             "ButtonReadyDelete", "ButtonReadyUp", "ButtonReadyDown",
                                             "ListBoxMainMsg", "ButtonMainAdd", "ButtonMainAddMenu",
                                             "ButtonMainDelete", "ButtonMainUp", "ButtonMainDown",
                                             "ListBoxStoppedMsg", "ButtonStoppedAdd", "ButtonStoppedAddMenu",
                                             "ButtonStoppedDelete", "ButtonStoppedUp", "ButtonStoppedDown"};
    QTest::newRow("system messages") << "TabSheetSystemMessage"
                                     << QStringList{"EditCancelMsg", "ButtonCancelAdd", "ButtonCancelAddMenu",
                                                    "EditTimeoverMsg", "ButtonTimeoverAdd", "ButtonTimeoverAddMenu",
                                                    "EditOnHookMsg", "ButtonOnHookAdd", "ButtonOnHookAddMenu"};
    QTest::newRow("mail") << "TabSheetMail"
                          << QStringList{"JvIPAddressMail", "JvValidateEditSMTPPort", "CheckBoxSMTPAuth",
                                         "EditMailUser", "EditMailPassword", "EditMailFrom", "EditMailSubject", "EditOperatorMail"};
}

void TestSettingsDialog::tabOrder()
{
    QFETCH(QString, page);
    Rig rig;
    rig.open();
    QWidget *sheet = rig.child<QWidget>(page);
    QStringList order;
    // The focus chain is a ring through the whole window, so the walk starts at the page, passes
    // over widgets that are not inside it and ends when it comes back to the page.
    for (QWidget *w = sheet->nextInFocusChain(); w != sheet; w = w->nextInFocusChain()) {
        if (!sheet->isAncestorOf(w))
            continue;
        // Keeps what the Tab key can reach by its focus policy and leaves out unnamed helpers and
        // Qt's own inner widgets, whose names begin with "qt_". Whether a control is enabled plays
        // no part, so the order does not depend on the check boxes.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() && !w->objectName().startsWith(u"qt_"))
            order << w->objectName();
    }
    QTEST(order, "order");
}

void TestSettingsDialog::everyControlNamedAndReadable()
{
    Rig rig;
    rig.config = sample();
    // ButtonConfig opens the account dialog just for a SIP line, so the sample's simulated line is
    // replaced here.
    rig.config.Device = QStringLiteral("SIP: alice@pbx.example.org");
    rig.open();
    rig.click(QStringLiteral("ButtonConfig"));
    QTRY_VERIFY(rig.dialog->findChild<TFormSipAccount *>());
    auto *account = rig.dialog->findChild<TFormSipAccount *>();
    QTRY_VERIFY(account->isVisible());
    // The chooser is built directly next to the open account dialog, as the modal account dialog
    // would keep an operator from opening it. The settings dialog is its parent and deletes it.
    auto *chooser = new TFormChooseDevice({QStringLiteral("SIP"), SimName}, SimName, rig.dialog);
    chooser->show();

    // Goes through the widgets that can take the focus and asks for two names: the accessible
    // name, which a screen reader speaks, and the object name, by which the tests find a control.
    auto check = [](QWidget *top) {
        for (QWidget *w : top->findChildren<QWidget *>()) {
            // Tab bars and the inner parts of spin boxes and combo boxes are left out; the outer
            // control is the one that has to carry the name.
            if (w->focusPolicy() == Qt::NoFocus || qobject_cast<QTabBar *>(w) || w->parent()->inherits("QAbstractSpinBox")
                || w->parent()->inherits("QComboBox") || w->objectName().startsWith(u"qt_"))
                continue;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), qPrintable(w->metaObject()->className() + (u' ' + w->objectName())));
            QVERIFY2(!w->objectName().isEmpty(), qPrintable(a->text(QAccessible::Name)));
        }
    };
    check(rig.dialog);
    check(account);
    check(chooser);
    for (QAction *action : rig.dialog->findChild<QMenu *>(QStringLiteral("PopupMenuMessage"))->actions())
        QVERIFY(!action->objectName().isEmpty() && !action->text().isEmpty());

    noTextSqueezed(rig);
    auto *pages = rig.child<QTabWidget>(QStringLiteral("PageControl"));
    QCOMPARE(pages->tabText(0), QStringLiteral("共通"));
    QCOMPARE(pages->count(), 6);
}

void TestSettingsDialog::languageChooser_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chosen"); // null: left as shown
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("kept");
    // Null again means that the box is not touched. An empty string is a real choice here, the
    // entry for the system's language, whose code is empty.
    const QString untouched;
    const QString ok = QStringLiteral("ButtonOK");
    QTest::newRow("the system's, untouched") << "" << "システムの言語に従う" << untouched << ok << "";
    QTest::newRow("English, untouched") << "en" << "English" << untouched << ok << "en";
    // The code is matched without regard to upper and lower case, so "JA" shows as Japanese, but
    // the stored spelling is not rewritten to "ja".
    QTest::newRow("another spelling, untouched") << "JA" << "日本語" << untouched << ok << "JA";
    // An unknown code is shown as the system's language and still kept when nobody changes the
    // box, so opening and confirming the dialog loses nothing.
    QTest::newRow("unknown code, untouched") << "fr" << "システムの言語に従う" << untouched << ok << "fr";
    QTest::newRow("English chosen") << "" << "システムの言語に従う" << "en" << ok << "en";
    QTest::newRow("back to the system's") << "en" << "English" << "" << ok << "";
    QTest::newRow("Japanese over an unknown code") << "fr" << "システムの言語に従う" << "ja" << ok << "ja";
    QTest::newRow("English chosen, then cancelled") << "ja" << "日本語" << "en" << "ButtonCancel" << "ja";
}

void TestSettingsDialog::languageChooser()
{
    QFETCH(QString, stored);
    QFETCH(QString, chosen);
    QFETCH(QString, button);
    Rig rig;
    rig.config.Language = stored;
    rig.open();
    auto *box = rig.child<QComboBox>(QStringLiteral("ComboBoxLanguage"));
    QCOMPARE(box->accessibleName(), QStringLiteral("言語"));
    QCOMPARE(rig.child<QLabel>(QStringLiteral("ComboBoxLanguageLabel"))->buddy(), box);
    QCOMPARE(rig.child<QLabel>(QStringLiteral("LabelLanguageNote"))->text(), QStringLiteral("次回の起動から有効になります。"));
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i) + u'=' + box->itemData(i).toString();
    // Text and code are joined to check both at once. The first entry ends in a bare equals sign
    // because its code is empty.
    QCOMPARE(entries, (QStringList{"システムの言語に従う=", "日本語=ja", "English=en"}));
    QTEST(box->currentText(), "shown");

    if (!chosen.isNull()) {
        rig.focus(box);
        // Selects by code and not by text or position. An empty code finds the first entry, which
        // lets the row going back to the system's language work like the others.
        box->setCurrentIndex(box->findData(chosen));
        QCOMPARE(box->currentData().toString(), chosen);
    }
    QVERIFY(rig.close(button));
    QTEST(rig.config.Language, "kept");
}

void TestSettingsDialog::everyTabInSight_data()
{
    QTest::addColumn<Language>("language");
    QTest::newRow("Japanese") << Language::Japanese;
    QTest::newRow("English") << Language::English;
}

// On a desktop with a larger font (or in English, whose page names are
// longer) the dialog grows to show every page's tab; none hides behind a
// scroll button.
void TestSettingsDialog::everyTabInSight()
{
    QFETCH(Language, language);
    QVERIFY(Languages::use(language));
    const QFont before = QApplication::font();
    // The font and the language belong to the whole program. The guard restores them even when a
    // check fails and leaves the function early. It is set up before the Rig and so runs after the
    // Rig is gone, when no dialog is left to be changed by it.
    const auto restore = qScopeGuard([before] {
        QApplication::setFont(before);
        Languages::use(Language::Japanese);
    });
    QFont larger = before;
    // Half as large again: a 10-point font becomes 15 points. It is set before the dialog is
    // built, which has to size itself for it.
    larger.setPointSizeF(before.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    Rig rig;
    rig.open();
    auto *pages = rig.child<QTabWidget>(QStringLiteral("PageControl"));
    const QTabBar *bar = pages->tabBar();
    // A tab that does not fit reaches beyond the bar's rectangle, so having each tab inside it
    // means that none has to be scrolled to.
    for (int i = 0; i < pages->count(); ++i)
        QVERIFY2(bar->rect().contains(bar->tabRect(i)),
                 qPrintable(QStringLiteral("%1 at %2 of %3").arg(pages->tabText(i)).arg(bar->tabRect(i).right()).arg(bar->width())));
}

void TestSettingsDialog::readsInEnglish()
{
    QVERIFY(Languages::use(Language::English));
    const auto japaneseAgain = qScopeGuard([] { Languages::use(Language::Japanese); });
    Rig rig;
    rig.config = sample();
    // The sample stores "en". With the code cleared the box starts at the system's language, so
    // choosing English further down is a real change.
    rig.config.Language.clear();
    rig.config.Device = QStringLiteral("SIP: alice@pbx.example.org");
    rig.open();

    QCOMPARE(rig.dialog->windowTitle(), QStringLiteral("Settings"));
    auto *pages = rig.child<QTabWidget>(QStringLiteral("PageControl"));
    QStringList tabs;
    for (int i = 0; i < pages->count(); ++i)
        tabs << pages->tabText(i);
    QCOMPARE(tabs, (QStringList{"General", "Line/Speech", "Messages", "System Messages", "Mail", "HTTP Receiver"}));
    QCOMPARE(rig.child<QLabel>(QStringLiteral("JvSpinEditCallIntervalLabel"))->text(), QStringLiteral("Call interval"));
    QCOMPARE(rig.child<QLabel>(QStringLiteral("JvSpinEditCallIntervalUnit"))->text(), QStringLiteral("minutes"));
    QCOMPARE(rig.child<QLineEdit>(QStringLiteral("EditRegistedMsg2"))->accessibleName(), QStringLiteral("Registered message 2 ($2)"));
    QCOMPARE(rig.child<QLineEdit>(QStringLiteral("EditDevice"))->text(), QStringLiteral("SIP Line (alice@pbx.example.org)"));
    QCOMPARE(rig.child<QPushButton>(QStringLiteral("ButtonCancel"))->text(), QStringLiteral("Cancel"));
    noTextSqueezed(rig);
    // A failed check inside the helper returns from the helper alone, so the failure is looked up
    // here before the test goes on.
    if (QTest::currentTestFailed())
        return;
    // The helper leaves the last page in front; the language box is on the first.
    pages->setCurrentIndex(0);

    // The language names stay in their own language.
    auto *language = rig.child<QComboBox>(QStringLiteral("ComboBoxLanguage"));
    QCOMPARE(rig.child<QLabel>(QStringLiteral("ComboBoxLanguageLabel"))->text(), QStringLiteral("Language"));
    QCOMPARE(language->accessibleName(), QStringLiteral("Language"));
    QCOMPARE((QStringList{language->itemText(0), language->itemText(1), language->itemText(2)}),
             (QStringList{"Use the System Language", "日本語", "English"}));
    QCOMPARE(rig.child<QLabel>(QStringLiteral("LabelLanguageNote"))->text(),
             QStringLiteral("Takes effect the next time the program starts."));

    // The device chooser names its list without the mnemonic of its label.
    rig.click(QStringLiteral("ButtonDevice"));
    TFormChooseDevice *chooser = nullptr;
    // Looks the chooser up afresh on each attempt and keeps the pointer, as it may not be there
    // yet, or not visible, right after the click.
    QTRY_VERIFY((chooser = rig.dialog->findChild<TFormChooseDevice *>()) && chooser->isVisible());
    QCOMPARE(chooser->windowTitle(), QStringLiteral("Choose Line Device"));
    auto *list = chooser->findChild<QListWidget *>(QStringLiteral("ListBoxDevices"));
    QCOMPARE(list->accessibleName(), QStringLiteral("Choose the line device to use"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Simulated Line"));
    chooser->reject();
    QTRY_VERIFY(!rig.dialog->findChild<TFormChooseDevice *>());

    rig.focus(language);
    language->setCurrentIndex(language->findData(QStringLiteral("en")));
    QVERIFY(rig.close(QStringLiteral("ButtonOK")));
    QCOMPARE(rig.config.Language, QStringLiteral("en"));

    // Without a probe in the second argument the account dialog cannot test a connection, and it
    // says so in its result label instead of staying blank.
    TFormSipAccount account(rig.config, {});
    QCOMPARE(account.windowTitle(), QStringLiteral("SIP Account"));
    QCOMPARE(account.findChild<QLabel *>(QStringLiteral("LabelSipTestResult"))->text(),
             QStringLiteral("The connection test is not available"));
}

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
