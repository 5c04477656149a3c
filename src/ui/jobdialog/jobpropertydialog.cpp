/*
 * Lets the user edit one job in a dialog and changes the job itself only after the input has been
 * accepted. The constructor builds the widgets and fill() loads them, noting what each showed;
 * accept() then checks the input, and EditJobProperties() has writeBack() run store() once the
 * dialog has finished as accepted. The notes taken by fill() let store() tell an edited field from
 * an untouched one, whose stored value may be finer than its display. The schedule preview works
 * on a scratch job, refilled at each update, so that trying out the fields never advances the real
 * one. The edited job is tested for null after construction, because the dialog runs without
 * blocking its caller and the job may be gone by then.
 */
#include "jobpropertydialog.h"

#include "callschedule.h"
#include "datepickeredit.h"
#include "dropdownbutton.h"
#include "fieldcheck.h"
#include "filedialog.h"
#include "language.h"
#include "messagebox.h"
#include "numbercheck.h"
#include "storedtext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// QT_TRANSLATE_NOOP only marks a text for the translation tools and leaves it as it is. The
// translation is looked up by Texts::tr() when the text is shown, under the context given here, so
// a text passed on without tr() would stay Japanese in an English program.
const char *const Caption = QT_TRANSLATE_NOOP("JobPropertyDialog", "ジョブ設定");
const char *const CommentLabel = QT_TRANSLATE_NOOP("JobPropertyDialog", "コメント");
const char *const StartLabel = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時刻");
const char *const EndLabel = QT_TRANSLATE_NOOP("JobPropertyDialog", "終了時刻");
const char *const HourUnit = QT_TRANSLATE_NOOP("JobPropertyDialog", "時");
const char *const MinuteUnit = QT_TRANSLATE_NOOP("JobPropertyDialog", "分");
const char *const SecondUnit = QT_TRANSLATE_NOOP("JobPropertyDialog", "秒");
const char *const CallsUnit = QT_TRANSLATE_NOOP("JobPropertyDialog", "回");
const char *const IntervalLabel = QT_TRANSLATE_NOOP("JobPropertyDialog", "間隔");
const char *const OffHookLabel = QT_TRANSLATE_NOOP("JobPropertyDialog", "呼出待ち時間");
const char *const StatusLabel = QT_TRANSLATE_NOOP("JobPropertyDialog", "状態");
// The names of the number fields, each a text of its own.
const char *const StartHourName = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時刻 時");
const char *const StartMinuteName = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時刻 分");
const char *const EndHourName = QT_TRANSLATE_NOOP("JobPropertyDialog", "終了時刻 時");
const char *const EndMinuteName = QT_TRANSLATE_NOOP("JobPropertyDialog", "終了時刻 分");
const char *const IntervalName = QT_TRANSLATE_NOOP("JobPropertyDialog", "間隔 分");
const char *const OffHookName = QT_TRANSLATE_NOOP("JobPropertyDialog", "呼出待ち時間 秒");
const char *const OpeningIntervalName = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時 間隔 分");
const char *const OpeningCountName = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時 回数 回");
// The same fields as a warning about their values names them.
const char *const OpeningIntervalField = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時 間隔");
const char *const OpeningCountField = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時 回数");

const char *const NumbersPage = QT_TRANSLATE_NOOP("JobPropertyDialog", "電話番号リスト");
const char *const NumbersText = QT_TRANSLATE_NOOP("JobPropertyDialog", "連絡相手の電話番号を一行一番号で記述してください");
const char *const MainMsgPage = QT_TRANSLATE_NOOP("JobPropertyDialog", "メインメッセージ");
const char *const MainMsgText = QT_TRANSLATE_NOOP("JobPropertyDialog", "メインメッセージを記述してください。");
const char *const CustomPage = QT_TRANSLATE_NOOP("JobPropertyDialog", "カスタムメッセージ");
const char *const CustomText = QT_TRANSLATE_NOOP("JobPropertyDialog", "カスタムメッセージ（$0)を記述してください。");
const char *const ExtendedPage = QT_TRANSLATE_NOOP("JobPropertyDialog", "拡張設定");
const char *const OpeningGroup = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時");
const char *const SpecializeOpenningText = QT_TRANSLATE_NOOP("JobPropertyDialog", "指定回数まで別間隔で実行する");
const char *const OpeningCountLabel = QT_TRANSLATE_NOOP("JobPropertyDialog", "回数");
const char *const EndingGroup = QT_TRANSLATE_NOOP("JobPropertyDialog", "終了時");
const char *const EndingNoticeText = QT_TRANSLATE_NOOP("JobPropertyDialog", "停止時にメール通知をおこなう");
const char *const MailAddressLabel = QT_TRANSLATE_NOOP("JobPropertyDialog", "メールアドレス");

const char *const AddText = QT_TRANSLATE_NOOP("JobPropertyDialog", "追加...");
const char *const DeleteText = QT_TRANSLATE_NOOP("JobPropertyDialog", "削除");
const char *const UpText = QT_TRANSLATE_NOOP("JobPropertyDialog", "上へ");
const char *const DownText = QT_TRANSLATE_NOOP("JobPropertyDialog", "下へ");
const char *const OkText = QT_TRANSLATE_NOOP("JobPropertyDialog", "OK");
const char *const CancelText = QT_TRANSLATE_NOOP("JobPropertyDialog", "キャンセル");

const char *const MessageMenuTitle = QT_TRANSLATE_NOOP("JobPropertyDialog", "メッセージの追加");
const char *const WaveFileEntry = QT_TRANSLATE_NOOP("JobPropertyDialog", "音声ファイル...");
// The index of an entry is the number it inserts: index 0 adds "$0" and index 4 adds "$4".
// buildPages() walks exactly 0 to 4, so the order and the length of this array must stay in step
// with that loop.
const char *const SpeechEntries[] = {
    QT_TRANSLATE_NOOP("JobPropertyDialog", "合成音声メッセージ"), QT_TRANSLATE_NOOP("JobPropertyDialog", "登録メッセージ1"),
    QT_TRANSLATE_NOOP("JobPropertyDialog", "登録メッセージ2"), QT_TRANSLATE_NOOP("JobPropertyDialog", "登録メッセージ3"),
    QT_TRANSLATE_NOOP("JobPropertyDialog", "登録メッセージ4")};
const char *const OpenDialogTitle = QT_TRANSLATE_NOOP("JobPropertyDialog", "メッセージファイルの選択");
const char *const OpenDialogFilter = QT_TRANSLATE_NOOP("JobPropertyDialog", "Waveファイル (*.wav);;すべてのファイル (*.*)");

const char *const CommentBlank = QT_TRANSLATE_NOOP("JobPropertyDialog", "コメントが空欄です");
const char *const StartDateInvalid = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時刻の日付が正しくありません。2005/03/01 の形で入力してください。");
const char *const EndDateInvalid = QT_TRANSLATE_NOOP("JobPropertyDialog", "終了時刻の日付が正しくありません。2005/03/01 の形で入力してください。");
const char *const NumberRefused = QT_TRANSLATE_NOOP("JobPropertyDialog", "電話番号の一覧に、ダイヤルできない行があります。\n%1");
const char *const EndBeforeStart = QT_TRANSLATE_NOOP("JobPropertyDialog", "終了時刻が開始時刻より前です。終了時刻を開始時刻より後にしてください。");
const char *const EndPassed = QT_TRANSLATE_NOOP("JobPropertyDialog", "終了時刻（%1）を過ぎています。このまま保存すると、このジョブはコールされずに終了します。\n保存しますか?");

const char *const ScheduleLabel = QT_TRANSLATE_NOOP("JobPropertyDialog", "コール予定");
const char *const ScheduleHint = QT_TRANSLATE_NOOP("JobPropertyDialog", "今開始した場合の次の5回のコール時刻");
const char *const ScheduleEndPassed = QT_TRANSLATE_NOOP("JobPropertyDialog", "コールなし: 終了時刻を過ぎています");
const char *const ScheduleEndBeforeStart = QT_TRANSLATE_NOOP("JobPropertyDialog", "コールなし: 終了時刻が開始時刻より前です");
const char *const ScheduleNoDate = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始時刻と終了時刻の日付を入力すると表示されます");
const char *const ScheduleBadDate = QT_TRANSLATE_NOOP("JobPropertyDialog", "日付が正しくありません。2005/03/01 の形で入力すると表示されます");
const char *const ScheduleSeparator = QT_TRANSLATE_NOOP("JobPropertyDialog", "、");
const char *const ScheduleIfStarted = QT_TRANSLATE_NOOP("JobPropertyDialog", "開始すると: %1");
// ScheduleHint spells out this 5 in its text, so the two have to be changed together.
constexpr int ScheduleCount = 5;
// The preview depends on the current time as well as on the fields, so without a regular refresh
// it would go stale while the dialog stands open untouched.
constexpr int ScheduleRefreshMs = 30 * 1000;

// Minutes are stored as seconds in a 32-bit field.
constexpr int MaxMinutes = std::numeric_limits<int32_t>::max() / 60;
// Seconds and counts are stored as entered and may use the whole 32-bit range. A minute field must
// stop at 35791394: times 60 that gives 2147483640, which still fits, while one minute more would
// overflow.
constexpr int MaxInt = std::numeric_limits<int32_t>::max();

// The texts of this file, translated where they are shown.
struct Texts
{
    // Gives the struct a tr() whose context is the name in the brackets. It must be the very
    // context used in the QT_TRANSLATE_NOOP texts above, otherwise no translation is found and the
    // source text shows.
    Q_DECLARE_TR_FUNCTIONS(JobPropertyDialog)
};

// A stored text that shows as what was entered is left as it is, so that
// confirming without a change keeps the very bytes the text was read with.
template<typename Stored>
void storeText(Stored &stored, const QString &entered)
{
    if (shownText(stored) != entered)
        stored = entered;
}

// The counterpart of storeText() for lists. The comparison covers the list as a whole, so a single
// differing line replaces all of it.
template<typename Stored>
void storeLines(Stored &stored, const QStringList &entered)
{
    if (shownLines(stored) != entered)
        stored = entered;
}

// A multi-line field shows a list of lines each followed by a line break, and
// gives back its lines with the final break starting no further line, so that
// every list, empty lines included, comes back as it went in.
QString memoText(const QStringList &lines)
{
    // The break after the last line, too, is what tells an empty list ("") from a list of one
    // empty line ("\n"). With breaks only between the lines both would read "".
    QString out;
    for (const QString &line : lines)
        out += line + u'\n';
    return out;
}

// The numbers as they are dialled: a blank line would be dialled as nothing.
QStringList numberLines(const QStringList &lines)
{
    // Blank lines are dropped, but a line that stays is passed on untrimmed. accept() checks the
    // result of this function and store() saves it, so the lines that were checked are the lines
    // that get stored.
    QStringList numbers;
    for (const QString &line : lines)
        if (!line.trimmed().isEmpty())
            numbers << line;
    return numbers;
}

QStringList memoLines(const QPlainTextEdit *memo)
{
    const QString plain = memo->toPlainText();
    if (plain.isEmpty())
        return {};
    QStringList lines = plain.split(u'\n');
    // Just one empty piece is removed, the one behind the final break. "a\n" and "a" both give one
    // line, while "a\n\n" splits into "a", "" and "" and keeps its empty second line.
    if (lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// Tells whether the date field can show `t`. A TDateTime counts in days, so the 1 added to the
// midnight that begins the last date lets every time of that day pass. NaN and infinities are
// turned away before anything is converted.
bool representable(TDateTime t)
{
    return std::isfinite(t) && t >= toTDateTime(QDateTime(DatePickerEdit::minimumDate(), QTime(0, 0)))
        && t < toTDateTime(QDateTime(DatePickerEdit::maximumDate(), QTime(0, 0))) + 1;
}

// Seconds have no field and are dropped from view: 09:05:30 shows as 09:05. storedStart() and
// storedEnd() make up for this by returning the stored time as long as the three fields are
// untouched.
void showTime(TDateTime t, DatePickerEdit *date, QSpinBox *hour, QSpinBox *minute)
{
    // A time out of range shows as an empty date with 0:00. As accept() insists on a valid date,
    // the user has to enter one before the dialog can be confirmed.
    if (!representable(t)) {
        date->setDate(QDate());
        hour->setValue(0);
        minute->setValue(0);
        return;
    }
    const QDateTime dt = fromTDateTime(t);
    date->setDate(dt.date());
    hour->setValue(dt.time().hour());
    minute->setValue(dt.time().minute());
}

// The moment the three fields show, seconds 0; false without a valid date.
bool enteredTime(const DatePickerEdit *date, const QSpinBox *hour, const QSpinBox *minute, TDateTime &out)
{
    const QDate d = date->date();
    // On failure `out` keeps the value the caller gave it. The time itself needs no check, since
    // the spin boxes hold the hour within 0 to 23 and the minute within 0 to 59.
    if (!d.isValid())
        return false;
    out = toTDateTime(QDateTime(d, QTime(hour->value(), minute->value())));
    return true;
}

// Negative input is ruled out for all number fields by the lower bound of 0. The caller picks the
// maximum so that the value still fits its 32-bit field after the conversion to seconds, where
// there is one.
QSpinBox *spinBox(const char *name, int maximum, const QString &accessibleName, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(0, maximum);
    spin->setAccessibleName(accessibleName);
    return spin;
}

QLabel *label(const QString &caption, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(caption, parent);
    l->setBuddy(buddy);
    return l;
}

// The layout is created without an owner. The caller has to add it to another layout, which then
// takes it over; a row that is never added would leak and its widgets would not be arranged.
QHBoxLayout *row()
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Why the schedule cannot be shown: a date typed wrong, or one missing.
QString noScheduleHint(const DatePickerEdit *start, const DatePickerEdit *end)
{
    // A date typed wrong takes precedence over a missing one: with the start empty and the end
    // "2005/13/1" the hint is about the wrong date. Text that is only spaces counts as missing.
    for (const DatePickerEdit *date : {start, end})
        if (!date->text().trimmed().isEmpty() && !date->date().isValid())
            return Texts::tr(ScheduleBadDate);
    return Texts::tr(ScheduleNoDate);
}

// "3/1 09:05、10:05、…" ("03-01 09:05, 10:05, …" in English): the date only
// where it changes, the year only where it is not this year's.
QString scheduleText(const QList<TDateTime> &times, TDateTime now)
{
    const bool english = Languages::current() == Language::English;
    const QString dayFormat = english ? QStringLiteral("MM-dd ") : QStringLiteral("M/d ");
    const QString yearDayFormat = english ? QStringLiteral("yyyy-MM-dd ") : QStringLiteral("yyyy/M/d ");
    QStringList parts;
    QDate previous;
    const int thisYear = fromTDateTime(now).date().year();
    for (TDateTime t : times) {
        const QDateTime dt = fromTDateTime(t);
        QString part;
        // `previous` starts as an invalid date, which differs from every real one, so the first
        // entry always carries its date. With 2005 as the current year, 12/31 22:30, 12/31 23:30
        // and 1/1 00:30 become "12/31 22:30、23:30、2006/1/1 00:30" in the Japanese form.
        if (dt.date() != previous)
            part = dt.date().toString(dt.date().year() == thisYear ? dayFormat : yearDayFormat);
        parts << part + dt.time().toString(QStringLiteral("HH:mm"));
        previous = dt.date();
    }
    return parts.join(Texts::tr(ScheduleSeparator));
}

} // namespace

// `item` must not be null here; EditJobProperties() deals with that case before it constructs the
// dialog. The order of the steps matters: the registered texts are read before buildPages() and
// fill() use them for tool tips, the main layout exists before the build functions add to it, and
// the fields are filled before their signals are connected.
TFormJobProperty::TFormJobProperty(TJobItem *item, bool readOnly, QWidget *parent)
    : QDialog(parent)
    , m_item(item)
    , m_readOnly(readOnly)
    , m_scratchList(std::make_unique<TJob>())
{
    setObjectName(QStringLiteral("FormJobProperty"));
    setWindowTitle(Texts::tr(Caption));
    setAccessibleName(Texts::tr(Caption));
    // The scratch job comes from a job list of the dialog's own, held by m_scratchList, so nothing
    // is added to the list the edited job belongs to.
    m_scratch = m_scratchList->NewItem();
    if (item->Job() && item->Job()->Prop)
        m_registered = shownLines(item->Job()->Prop->WaveMessages.RegistedMessage);

    auto *layout = new QVBoxLayout(this);
    buildTopArea();
    buildPages();
    buildButtons();
    setTabOrder();
    fill(*item);

    // The connections follow fill(), so loading the fields does not recompute the schedule once
    // for every value set. The single direct call to updateSchedule() shows the first preview
    // instead of leaving the label blank until the timer fires or a field changes.
    m_scheduleTimer = new QTimer(this);
    m_scheduleTimer->setInterval(ScheduleRefreshMs);
    connect(m_scheduleTimer, &QTimer::timeout, this, &TFormJobProperty::updateSchedule);
    m_scheduleTimer->start();
    updateSchedule();
    for (QSpinBox *spin : {m_startHour, m_startMinute, m_callInterval, m_endHour, m_endMinute, m_openningInterval,
                           m_openningCount})
        connect(spin, &QSpinBox::valueChanged, this, &TFormJobProperty::updateSchedule);
    for (DatePickerEdit *date : {m_startDate, m_endDate})
        connect(date, &DatePickerEdit::dateEdited, this, &TFormJobProperty::updateSchedule);
    // The box and the status belong to the preview as much as the numbers do. A new field that
    // updateSchedule() reads needs a connection here as well, or its effect would show only at the
    // next timer tick.
    connect(m_specializeOpenning, &QCheckBox::toggled, this, &TFormJobProperty::updateSchedule);
    connect(m_status, &QComboBox::currentIndexChanged, this, &TFormJobProperty::updateSchedule);

    resize(461, 435);
    layout->activate();
}

TFormJobProperty::~TFormJobProperty() = default;

// Rows appear in the order in which they are added to the form. The cast of layout() relies on the
// constructor having installed a QVBoxLayout before this call.
void TFormJobProperty::buildTopArea()
{
    auto *form = new QFormLayout;
    static_cast<QVBoxLayout *>(layout())->addLayout(form);

    m_editComment = new QLineEdit(this);
    m_editComment->setObjectName(QStringLiteral("EditComment"));
    m_editComment->setAccessibleName(Texts::tr(CommentLabel));
    form->addRow(label(Texts::tr(CommentLabel), m_editComment, this), m_editComment);

    struct TimeRow
    {
        const char *caption;
        const char *hourCaption;
        const char *minuteCaption;
        const char *dateName;
        const char *hourName;
        const char *minuteName;
    };
    // The pointers are taken by reference because the lambda creates the widgets and sets the
    // dialog's members to them. It serves both the start and the end row, so a change to either
    // look or behaviour made here reaches both.
    auto timeRow = [this, form](const TimeRow &names, DatePickerEdit *&date, QSpinBox *&hour, QSpinBox *&minute) {
        const char *caption = names.caption;
        date = new DatePickerEdit(this);
        date->setObjectName(QString::fromLatin1(names.dateName));
        date->setAccessibleName(Texts::tr(caption));
        hour = spinBox(names.hourName, 23, Texts::tr(names.hourCaption), this);
        minute = spinBox(names.minuteName, 59, Texts::tr(names.minuteCaption), this);
        auto *r = row();
        r->addWidget(date);
        r->addWidget(hour);
        r->addWidget(label(Texts::tr(HourUnit), hour, this));
        r->addWidget(minute);
        r->addWidget(label(Texts::tr(MinuteUnit), minute, this));
        r->addStretch(1);
        form->addRow(label(Texts::tr(caption), date, this), r);
    };

    timeRow({StartLabel, StartHourName, StartMinuteName, "JvDatePickerEditStart", "JvSpinEditStartHour",
             "JvSpinEditStartMinute"},
            m_startDate, m_startHour, m_startMinute);

    // The field shows minutes while the job holds seconds: fill() divides by 60 and store()
    // multiplies by 60. The off-hook time next to it is in seconds on both sides and is not
    // converted.
    m_callInterval = spinBox("JvSpinEditCallInterval", MaxMinutes, Texts::tr(IntervalName), this);
    m_offHookTimeOut = spinBox("JvSpinEditOffHookTimeOut", MaxInt, Texts::tr(OffHookName), this);
    auto *intervals = row();
    intervals->addWidget(m_callInterval);
    intervals->addWidget(label(Texts::tr(MinuteUnit), m_callInterval, this));
    intervals->addSpacing(16);
    intervals->addWidget(label(Texts::tr(OffHookLabel), m_offHookTimeOut, this));
    intervals->addWidget(m_offHookTimeOut);
    intervals->addWidget(label(Texts::tr(SecondUnit), m_offHookTimeOut, this));
    intervals->addStretch(1);
    form->addRow(label(Texts::tr(IntervalLabel), m_callInterval, this), intervals);

    timeRow({EndLabel, EndHourName, EndMinuteName, "JvDatePickerEditEnd", "JvSpinEditEndHour", "JvSpinEditEndMinute"},
            m_endDate, m_endHour, m_endMinute);

    // Five times with their dates can be wider than the dialog, hence the word wrap. Plain text
    // mode keeps Qt from guessing whether the content is rich text.
    m_schedule = new QLabel(this);
    m_schedule->setObjectName(QStringLiteral("LabelSchedule"));
    m_schedule->setWordWrap(true);
    m_schedule->setTextFormat(Qt::PlainText);
    m_schedule->setAccessibleName(Texts::tr(ScheduleLabel));
    m_schedule->setToolTip(Texts::tr(ScheduleHint));
    auto *scheduleCaption = new QLabel(Texts::tr(ScheduleLabel), this);
    scheduleCaption->setToolTip(Texts::tr(ScheduleHint));
    form->addRow(scheduleCaption, m_schedule);

    m_status = new QComboBox(this);
    m_status->setObjectName(QStringLiteral("ComboBoxStatus"));
    m_status->setAccessibleName(Texts::tr(StatusLabel));
    // Each entry carries its status: what is chosen is read from there, never from the shown name.
    for (TJobStatus s : {jsStart, jsPause, jsStop})
        m_status->addItem(JobStatusNames(s), int(s));
    auto *statusRow = row();
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    form->addRow(label(Texts::tr(StatusLabel), m_status, this), statusRow);
}

// Tabs appear in the order of the page() calls, and fill() opens the dialog on index 0, the number
// list.
void TFormJobProperty::buildPages()
{
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    m_pages->setAccessibleName(Texts::tr(Caption));
    static_cast<QVBoxLayout *>(layout())->addWidget(m_pages, 1);

    // The page is made without a parent; addTab() hands it to the tab widget, which owns it from
    // then on.
    auto page = [this](const char *name, const char *caption) {
        auto *w = new QWidget;
        w->setObjectName(QString::fromLatin1(name));
        w->setAccessibleName(Texts::tr(caption));
        m_pages->addTab(w, Texts::tr(caption));
        return w;
    };

    // A page of one multi-line field under its instruction.
    auto memoPage = [&page](const char *pageName, const char *caption, const char *instruction, const char *memoName) {
        QWidget *w = page(pageName, caption);
        auto *v = new QVBoxLayout(w);
        auto *memo = new QPlainTextEdit(w);
        memo->setObjectName(QString::fromLatin1(memoName));
        memo->setAccessibleName(Texts::tr(caption));
        memo->setAccessibleDescription(Texts::tr(instruction));
        // Tab moves on to the next widget instead of typing a tab character, so that the keyboard
        // can leave the field along the order set in setTabOrder().
        memo->setTabChangesFocus(true);
        // A screen reader may land on the parts inside the field: they carry its name.
        memo->viewport()->setAccessibleName(Texts::tr(caption));
        memo->viewport()->setAccessibleDescription(Texts::tr(instruction));
        // These are the object names Qt gives the scroll bar holders inside a scroll area. They
        // are internal to Qt, so each lookup is tested for null and a holder that is not found is
        // simply skipped.
        for (const char *part : {"qt_scrollarea_hcontainer", "qt_scrollarea_vcontainer"})
            if (QWidget *bar = memo->findChild<QWidget *>(QLatin1String(part)))
                bar->setAccessibleName(Texts::tr(caption));
        v->addWidget(label(Texts::tr(instruction), memo, w));
        v->addWidget(memo, 1);
        return memo;
    };

    m_numberList = memoPage("TabSheetNumberList", NumbersPage, NumbersText, "MemoNumberList");
    m_numberList->setLineWrapMode(QPlainTextEdit::NoWrap);

    // メインメッセージ
    {
        QWidget *w = page("TabSheetMainMsg", MainMsgPage);
        auto *v = new QVBoxLayout(w);
        m_mainMsg = new QListWidget(w);
        m_mainMsg->setObjectName(QStringLiteral("ListBoxMainMsg"));
        m_mainMsg->setAccessibleName(Texts::tr(MainMsgPage));
        m_mainMsg->setAccessibleDescription(Texts::tr(MainMsgText));
        m_mainMsg->setSelectionMode(QAbstractItemView::SingleSelection);
        v->addWidget(label(Texts::tr(MainMsgText), m_mainMsg, w));

        m_messageMenu = new QMenu(Texts::tr(MessageMenuTitle), this);
        m_messageMenu->setObjectName(QStringLiteral("PopupMenuMessage"));
        m_messageMenu->setAccessibleName(Texts::tr(MessageMenuTitle));
        // A QMenu does not show the tool tips of its actions unless told to, and the texts of the
        // registered messages set below would stay unseen.
        m_messageMenu->setToolTipsVisible(true);
        m_messageMenu->menuAction()->setObjectName(QStringLiteral("ActionPopupMenuMessage"));
        QAction *wave = m_messageMenu->addAction(Texts::tr(WaveFileEntry));
        wave->setObjectName(QStringLiteral("MenuItemWaveFile"));
        connect(wave, &QAction::triggered, this, &TFormJobProperty::addWaveFiles);
        // Numbers count from 1 but the registered texts from 0: entry 2 adds "$2" and takes its
        // tool tip from m_registered.at(1). Entry 0 stands for the job's own custom message and so
        // gets no tool tip here. `n` is captured by value, because the loop variable is gone when
        // the action is triggered.
        for (int n = 0; n <= 4; ++n) {
            QAction *entry = m_messageMenu->addAction(Texts::tr(SpeechEntries[n]));
            entry->setObjectName(QStringLiteral("MenuItemMessage%1").arg(n));
            entry->setData(n);
            // What a registered entry stands for, as the settings hold it now.
            if (n >= 1 && n <= m_registered.size() && !m_registered.at(n - 1).isEmpty())
                entry->setToolTip(m_registered.at(n - 1));
            connect(entry, &QAction::triggered, this, [this, n] { addEntry(n); });
        }

        // The menu has to exist before this button, which is given it to drop down. A click on the
        // button itself goes straight to the file choice, the same command as the first menu
        // entry.
        m_addMsg = new DropDownButton(Texts::tr(AddText), m_messageMenu, w);
        m_addMsg->setObjectName(QStringLiteral("DropDownAddMsg"));
        m_addMsg->button()->setObjectName(QStringLiteral("ButtonAddMsg"));
        m_addMsg->arrow()->setObjectName(QStringLiteral("ButtonAddMsgMenu"));
        connect(m_addMsg, &DropDownButton::clicked, this, &TFormJobProperty::addWaveFiles);

        auto button = [w](const char *name, const char *caption) {
            auto *b = new QPushButton(Texts::tr(caption), w);
            b->setObjectName(QString::fromLatin1(name));
            b->setAccessibleName(Texts::tr(caption));
            // Push buttons in a QDialog are auto-default unless told otherwise, and one with the
            // focus would take over Enter from OK. The same is switched off below for the add
            // button, which this lambda does not create.
            b->setAutoDefault(false);
            return b;
        };
        m_deleteMsg = button("ButtonDeleteMsg", DeleteText);
        m_upMsg = button("ButtonUpMsg", UpText);
        m_downMsg = button("ButtonDownMsg", DownText);
        m_addMsg->button()->setAutoDefault(false);
        connect(m_deleteMsg, &QPushButton::clicked, this, &TFormJobProperty::deleteEntry);
        connect(m_upMsg, &QPushButton::clicked, this, [this] { moveEntry(-1); });
        connect(m_downMsg, &QPushButton::clicked, this, [this] { moveEntry(+1); });

        auto *buttons = new QVBoxLayout;
        buttons->addWidget(m_addMsg);
        buttons->addWidget(m_deleteMsg);
        buttons->addWidget(m_upMsg);
        buttons->addWidget(m_downMsg);
        buttons->addStretch(1);
        auto *h = row();
        h->addWidget(m_mainMsg, 1);
        h->addLayout(buttons);
        v->addLayout(h, 1);
    }

    m_speechMessage = memoPage("TabSheetCustomMsg", CustomPage, CustomText, "MemoSpeechMessage");

    // 拡張設定
    {
        QWidget *w = page("TabSheetExtended", ExtendedPage);
        auto *v = new QVBoxLayout(w);

        auto *opening = new QGroupBox(Texts::tr(OpeningGroup), w);
        opening->setObjectName(QStringLiteral("GroupBoxOpenning"));
        auto *ov = new QVBoxLayout(opening);
        m_specializeOpenning = new QCheckBox(Texts::tr(SpecializeOpenningText), opening);
        m_specializeOpenning->setObjectName(QStringLiteral("CheckBoxSpecializeOpenning"));
        m_specializeOpenning->setAccessibleName(Texts::tr(SpecializeOpenningText));
        // The same conversion as for the main interval applies: minutes in the field, seconds in
        // the job, with the limit chosen so that the product fits. The count is a plain number.
        m_openningInterval = spinBox("JvSpinEditOpenningInterval", MaxMinutes, Texts::tr(OpeningIntervalName), opening);
        m_openningCount = spinBox("JvSpinEditOpenningCount", MaxInt, Texts::tr(OpeningCountName), opening);
        auto *numbers = row();
        numbers->addWidget(label(Texts::tr(IntervalLabel), m_openningInterval, opening));
        numbers->addWidget(m_openningInterval);
        numbers->addWidget(label(Texts::tr(MinuteUnit), m_openningInterval, opening));
        numbers->addSpacing(16);
        numbers->addWidget(label(Texts::tr(OpeningCountLabel), m_openningCount, opening));
        numbers->addWidget(m_openningCount);
        numbers->addWidget(label(Texts::tr(CallsUnit), m_openningCount, opening));
        numbers->addStretch(1);
        ov->addWidget(m_specializeOpenning);
        ov->addLayout(numbers);
        v->addWidget(opening);

        auto *ending = new QGroupBox(Texts::tr(EndingGroup), w);
        ending->setObjectName(QStringLiteral("GroupBoxEnding"));
        auto *ev = new QVBoxLayout(ending);
        m_endingNotice = new QCheckBox(Texts::tr(EndingNoticeText), ending);
        m_endingNotice->setObjectName(QStringLiteral("CheckBoxEndingNotice"));
        m_endingNotice->setAccessibleName(Texts::tr(EndingNoticeText));
        m_endingMailAddress = new QLineEdit(ending);
        m_endingMailAddress->setObjectName(QStringLiteral("EditEndingMailAddress"));
        m_endingMailAddress->setAccessibleName(Texts::tr(MailAddressLabel));
        auto *mail = row();
        mail->addWidget(label(Texts::tr(MailAddressLabel), m_endingMailAddress, ending));
        mail->addWidget(m_endingMailAddress, 1);
        ev->addWidget(m_endingNotice);
        ev->addLayout(mail);
        v->addWidget(ending);
        v->addStretch(1);
    }
}

void TFormJobProperty::buildButtons()
{
    m_ok = new QPushButton(Texts::tr(OkText), this);
    m_ok->setObjectName(QStringLiteral("ButtonOK"));
    m_ok->setAccessibleName(Texts::tr(OkText));
    m_ok->setDefault(true);
    // Hiding OK is one part of the read-only mode. accept() turns into reject() and writeBack()
    // refuses too, so the job stays unchanged even if accept() is reached in another way.
    m_ok->setVisible(!m_readOnly);
    m_cancel = new QPushButton(Texts::tr(CancelText), this);
    m_cancel->setObjectName(QStringLiteral("ButtonCancel"));
    m_cancel->setAccessibleName(Texts::tr(CancelText));
    m_cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &TFormJobProperty::accept);
    connect(m_cancel, &QPushButton::clicked, this, &TFormJobProperty::reject);

    auto *buttons = row();
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    static_cast<QVBoxLayout *>(layout())->addLayout(buttons);
}

// Each call links one pair, so the chain has to be walked from front to back. It runs after all
// widgets are built and placed in the dialog, since Qt can only link widgets of the same window.
// The call is qualified because this method hides the QWidget function of the same name.
void TFormJobProperty::setTabOrder()
{
    const QList<QWidget *> chain{m_editComment, m_startDate, m_startHour, m_startMinute, m_callInterval,
                                 m_offHookTimeOut, m_endDate, m_endHour, m_endMinute, m_status,
                                 m_pages, m_numberList, m_mainMsg, m_addMsg->button(), m_deleteMsg,
                                 m_upMsg, m_downMsg, m_speechMessage, m_specializeOpenning, m_openningInterval,
                                 m_openningCount, m_endingNotice, m_endingMailAddress, m_ok, m_cancel};
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void TFormJobProperty::fill(const TJobItem &item)
{
    // Every field notes what it showed: one left so keeps the stored value
    // exactly, and a number outside its range is shown to be put right.
    m_editComment->setText(shownText(item.Comment));
    showTime(item.StartTime, m_startDate, m_startHour, m_startMinute);
    // The note is read back from the widgets rather than taken from the job, because they may show
    // less than the job holds. Comparing with the stored time would make an untouched field look
    // edited whenever that time has seconds.
    m_shownStart = {m_startDate->date(), m_startHour->value(), m_startMinute->value()};
    // The division drops a part minute: 90 seconds show as 1. store() asks m_numbers whether the
    // field changed and otherwise keeps the 90 instead of writing back 60.
    m_numbers.show(m_callInterval, Texts::tr(IntervalLabel), item.CallInterval / 60);
    m_numbers.show(m_offHookTimeOut, Texts::tr(OffHookLabel), item.OffHookTimeOut);
    showTime(item.EndTime, m_endDate, m_endHour, m_endMinute);
    m_shownEnd = {m_endDate->date(), m_endHour->value(), m_endMinute->value()};
    m_numberList->setPlainText(memoText(shownLines(item.NumberList)));
    // Read back from the field for a like-with-like comparison in store(), whatever the field did
    // to the text on the way in.
    m_shownNumbers = m_numberList->toPlainText();
    appendEntries(item.WaveMessages.MainMessage);
    // findData() gives -1 for a status that has no entry, which leaves the box without a choice.
    // chosenStatus() then returns nothing and store() leaves the status as it is.
    m_status->setCurrentIndex(m_status->findData(int(item.Status)));
    // The pairs are replaced before the single carriage returns; the other way round "\r\n" would
    // turn into two line breaks.
    m_speechMessage->setPlainText(shownText(item.SpeechMessage).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
    m_shownSpeech = m_speechMessage->toPlainText();
    m_specializeOpenning->setChecked(item.SpecializeOpenning);
    m_numbers.show(m_openningInterval, Texts::tr(OpeningIntervalField), item.OpenningInterval / 60);
    m_numbers.show(m_openningCount, Texts::tr(OpeningCountField), item.OpenningCount);
    m_endingNotice->setChecked(item.EnableEndingNotice);
    m_endingMailAddress->setText(shownText(item.EndingMailAddress));
    m_pages->setCurrentIndex(0);
}

std::optional<TJobStatus> TFormJobProperty::chosenStatus() const
{
    // With nothing selected currentData() is an invalid QVariant, and toInt() reports that through
    // `ok`. Without the flag its result of 0 could be mistaken for a status.
    bool ok = false;
    const int value = m_status->currentData().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return TJobStatus(value);
}

// Gives the start as OK would store it. A stored 09:05:30 shows as 09:05 and is returned with its
// seconds while the fields read 09:05; set to 09:06, the result is 09:06:00. The fields are
// compared by value, so changing them and changing them back also keeps the stored time.
TDateTime TFormJobProperty::storedStart(const TJobItem &item) const
{
    if (m_startDate->date() == m_shownStart.date && m_startHour->value() == m_shownStart.hour
        && m_startMinute->value() == m_shownStart.minute)
        return item.StartTime;
    TDateTime start = 0;
    // The result is not looked at because accept() has checked the date before this is called.
    // Without a valid date `start` would stay 0.
    enteredTime(m_startDate, m_startHour, m_startMinute, start);
    return start;
}

// Works as storedStart() does, with the end fields and their own note.
TDateTime TFormJobProperty::storedEnd(const TJobItem &item) const
{
    if (m_endDate->date() == m_shownEnd.date && m_endHour->value() == m_shownEnd.hour
        && m_endMinute->value() == m_shownEnd.minute)
        return item.EndTime;
    TDateTime end = 0;
    enteredTime(m_endDate, m_endHour, m_endMinute, end);
    return end;
}

void TFormJobProperty::store(TJobItem &item) const
{
    // accept() let the dialog close only with both dates valid.
    const TDateTime start = storedStart(item);
    const TDateTime end = storedEnd(item);
    const int32_t callInterval = m_numbers.changed(m_callInterval) ? m_callInterval->value() * 60 : item.CallInterval;
    // The snapshot must be taken before the first assignment to `item`. ApplyScheduleEdit() at the
    // end compares against it, and a later snapshot would already contain the edits and hide a
    // change of schedule.
    const TJobSchedule before(item);

    storeText(item.Comment, m_editComment->text());
    item.StartTime = start;
    item.CallInterval = callInterval;
    if (m_numbers.changed(m_offHookTimeOut))
        item.OffHookTimeOut = m_offHookTimeOut->value();
    item.EndTime = end;
    // The text is compared with what was shown, not with the stored lines, because numberLines()
    // drops blank ones. A stored list with a blank line in it thus stays whole while untouched and
    // loses that line once anything in the field is edited.
    if (m_numberList->toPlainText() != m_shownNumbers)
        storeLines(item.NumberList, numberLines(memoLines(m_numberList)));
    // The entries are written in the order in which the list shows them, which is how moveEntry()
    // and deleteEntry() take effect on the job.
    QStringList entries;
    for (int i = 0; i < m_mainMsg->count(); ++i)
        entries << m_mainMsg->item(i)->text();
    item.WaveMessages.MainMessage = entries;
    if (const auto status = chosenStatus())
        item.Status = *status;
    if (m_speechMessage->toPlainText() != m_shownSpeech) {
        // The field works with "\n", the stored text gets "\r\n" after every line, the last one
        // included: "a\nb" becomes "a\r\nb\r\n". An unedited text skips this and keeps the breaks
        // it came with.
        QString speech;
        for (const QString &line : memoLines(m_speechMessage))
            speech += line + QStringLiteral("\r\n");
        storeText(item.SpeechMessage, speech);
    }
    item.SpecializeOpenning = m_specializeOpenning->isChecked();
    if (m_numbers.changed(m_openningInterval))
        item.OpenningInterval = m_openningInterval->value() * 60;
    if (m_numbers.changed(m_openningCount))
        item.OpenningCount = m_openningCount->value();
    item.EnableEndingNotice = m_endingNotice->isChecked();
    storeText(item.EndingMailAddress, m_endingMailAddress->text());
    // The next call stays where it was unless the schedule changed.
    ApplyScheduleEdit(item, before, Now());
}

// Returns whether the job was written. The job may have disappeared while the dialog was open, in
// which case there is nothing to write to and the caller is told so.
bool TFormJobProperty::writeBack()
{
    if (m_readOnly || !m_item)
        return false;
    store(*m_item.get());
    return true;
}

// The checks run one after the other and the first that fails keeps the dialog open. Dates are
// checked for validity before storedStart() and storedEnd() rely on them further down. Nothing is
// written here: closing as accepted makes the finished handler call writeBack().
void TFormJobProperty::accept()
{
    if (m_readOnly) {
        reject();
        return;
    }
    auto refuse = [this](QWidget *field, const char *warning) {
        field->setFocus(Qt::OtherFocusReason);
        MessageBox::warning(this, Texts::tr(warning));
    };
    if (m_editComment->text().trimmed().isEmpty())
        return refuse(m_editComment, CommentBlank);
    if (!m_startDate->date().isValid())
        return refuse(m_startDate, StartDateInvalid);
    if (!m_endDate->date().isValid())
        return refuse(m_endDate, EndDateInvalid);
    if (!m_numbers.inRange(this) || !textsKept())
        return;
    // The same check as every other door's: a line that is no number is never stored.
    if (const QString why = NumberCheck::problemOf(numberLines(memoLines(m_numberList))); !why.isEmpty()) {
        // The page of the list is brought to the front first, since a widget on a hidden tab
        // cannot take the focus.
        m_pages->setCurrentWidget(m_numberList->parentWidget());
        m_numberList->setFocus(Qt::OtherFocusReason);
        MessageBox::warning(this, Texts::tr(NumberRefused).arg(why));
        return;
    }
    // Without the job there are no stored times to compare with. The dialog closes as accepted all
    // the same, but writeBack() then returns false and the caller learns that nothing was written.
    if (!m_item) {
        QDialog::accept();
        return;
    }
    // These are the values store() would write, seconds included, and not just what the fields
    // show. An end equal to the start passes the check below.
    const TDateTime start = storedStart(*m_item.get());
    const TDateTime end = storedEnd(*m_item.get());
    if (end < start)
        return refuse(m_endDate, EndBeforeStart);
    // A started job past its end would be finished at the next tick without a call.
    if (chosenStatus() == jsStart && end < Now() && !m_endPassedConfirmed) {
        // The answer arrives through the callback, when the dialog may have been deleted or
        // closed, so both are tested before it is used. This call returns with the dialog still
        // open.
        QPointer<TFormJobProperty> self(this);
        MessageBox::question(this, Texts::tr(EndPassed).arg(DateTimeText(end)), [self](bool yes) {
            if (!self || !self->isVisible())
                return;
            if (!yes) {
                self->m_endDate->setFocus(Qt::OtherFocusReason);
                return;
            }
            // The flag lets the second accept() pass this question without asking again, while all
            // other checks are repeated, as the fields or the job may have changed before the
            // answer. It is cleared afterwards, so that if one of those checks fails, the next OK
            // asks anew.
            self->m_endPassedConfirmed = true;
            self->accept();
            self->m_endPassedConfirmed = false;
        });
        return;
    }
    QDialog::accept();
}

// Covers the text fields that store() writes. The list of messages is handed over as one text, its
// entries joined by line breaks. A text field added to store() needs a row here too.
bool TFormJobProperty::textsKept()
{
    QStringList entries;
    for (int i = 0; i < m_mainMsg->count(); ++i)
        entries << m_mainMsg->item(i)->text();
    return FieldCheck::textsKept(this, {
        {m_editComment, Texts::tr(CommentLabel), m_editComment->text()},
        {m_numberList, Texts::tr(NumbersPage), m_numberList->toPlainText()},
        {m_mainMsg, Texts::tr(MainMsgPage), entries.join(u'\n')},
        {m_speechMessage, Texts::tr(CustomPage), m_speechMessage->toPlainText()},
        {m_endingMailAddress, Texts::tr(MailAddressLabel), m_endingMailAddress->text()},
    });
}

void TFormJobProperty::addWaveFiles()
{
    // The file choice reports through a callback that may come after the dialog is gone; the
    // guarded pointer is then null and the names are dropped. What enters the list is the result
    // of filesKept(), not the raw selection.
    QPointer<TFormJobProperty> self(this);
    FileDialog::getOpenFileNames(this, Texts::tr(OpenDialogTitle), Texts::tr(OpenDialogFilter), [self](const QStringList &names) {
        if (self)
            self->appendEntries(FieldCheck::filesKept(self, names));
    });
}

// Number 3 becomes the entry "$3". Going through appendEntries() gives it the same tool tip as an
// entry loaded from the job.
void TFormJobProperty::addEntry(int number)
{
    appendEntries({u'$' + QString::number(number)});
}

void TFormJobProperty::appendEntries(const QStringList &entries)
{
    for (const QString &entry : entries) {
        // Constructing the item with the list as its parent appends it at the end and makes the
        // list its owner, so no separate insertion is needed.
        auto *item = new QListWidgetItem(entry, m_mainMsg);
        // Show what a registered entry stands for.
        static const QRegularExpression registered(QStringLiteral("^\\$([1-4])$"));
        // The whole entry has to match: "$1" gets a tool tip, while "$0", "$12" and a file path
        // containing "$1" do not. The number counts from 1, and the size check covers settings
        // that hold fewer than four registered texts.
        if (const auto match = registered.match(entry); match.hasMatch()) {
            const int n = match.captured(1).toInt();
            if (n <= m_registered.size())
                item->setToolTip(m_registered.at(n - 1));
        }
    }
}

void TFormJobProperty::deleteEntry()
{
    const QList<QListWidgetItem *> selected = m_mainMsg->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting a QListWidgetItem also takes it out of its list. Single selection mode means that
    // `selected` holds one item at most.
    delete selected.front();
    // The selection stays empty instead of passing to a neighbour.
    m_mainMsg->clearSelection();
}

// Moves the selected entry by `delta` rows, -1 for up and +1 for down; at either end of the list,
// or without a selection, nothing happens.
void TFormJobProperty::moveEntry(int delta)
{
    const QList<QListWidgetItem *> selected = m_mainMsg->selectedItems();
    if (selected.isEmpty())
        return;
    const int from = m_mainMsg->row(selected.front());
    const int to = from + delta;
    if (to < 0 || to >= m_mainMsg->count())
        return;
    // takeItem() passes ownership to this method until insertItem() gives it back, so nothing may
    // return in between. `to` is still right after the removal: of three entries, moving row 1 to
    // 2 leaves two, and inserting at 2 appends.
    QListWidgetItem *moved = m_mainMsg->takeItem(from);
    m_mainMsg->insertItem(to, moved);
    // Taking the item out lost its selection. Selecting it again lets repeated presses of the
    // button keep moving the same entry.
    m_mainMsg->setCurrentItem(moved);
    moved->setSelected(true);
}

// Recomputes the preview from the fields as they are now. It runs on every relevant edit and on
// the timer, so it must cope with half-typed dates: it then shows a hint in place of times.
void TFormJobProperty::updateSchedule()
{
    TDateTime start = 0;
    TDateTime end = 0;
    if (!enteredTime(m_startDate, m_startHour, m_startMinute, start)
        || !enteredTime(m_endDate, m_endHour, m_endMinute, end)) {
        m_schedule->setText(noScheduleHint(m_startDate, m_endDate));
        m_schedule->setAccessibleDescription(m_schedule->text());
        return;
    }
    // The job as OK would store it, then as the scheduler would call it.
    TJobItem &job = *m_scratch;
    const TDateTime now = Now();
    // The starting values are copied afresh at every run, because UpcomingCallTimes() advanced
    // NextTime and CallCount of the scratch job the last time. Without this each refresh would
    // begin where the previous preview ended.
    if (const TJobItem *item = m_item.get()) {
        job.StartTime = item->StartTime;
        job.NextTime = item->NextTime;
        job.CallCount = item->CallCount;
        job.Status = item->Status;
        job.CallInterval = item->CallInterval;
        job.SpecializeOpenning = item->SpecializeOpenning;
        job.OpenningInterval = item->OpenningInterval;
        job.OpenningCount = item->OpenningCount;
    } else {
        // With the job gone the preview rests on the fields alone, as for a stopped job that has
        // made no calls.
        job.NextTime = start;
        job.CallCount = 0;
        job.Status = jsStop;
    }
    // The same sequence as in store(): snapshot, edits, then ApplyScheduleEdit(). Keeping to it
    // makes the next call time of the scratch job follow the rule used for the real one.
    const TJobSchedule before(job);
    job.StartTime = start;
    job.EndTime = end;
    job.CallInterval = m_callInterval->value() * 60;
    if (const auto status = chosenStatus())
        job.Status = *status;
    job.SpecializeOpenning = m_specializeOpenning->isChecked();
    job.OpenningInterval = m_openningInterval->value() * 60;
    job.OpenningCount = m_openningCount->value();
    ApplyScheduleEdit(job, before, now);
    if (job.Status != jsStart) {
        // As the window's start command would then start it.
        if (job.Status != jsPause)
            job.CallCount = 0;
        // The preview assumes a start now whatever status is chosen. A paused job with a CallCount
        // of 3 goes on from 3, while a stopped one begins again at 0. The label still reads the
        // chosen status from the box, not this one.
        job.Status = jsStart;
    }
    // The list stays empty when the first possible call, the latest of now, the start time and the
    // next call time, lies after the end. The scratch job is used up by this call and must be
    // refilled before it is used again.
    const QList<TDateTime> times = UpcomingCallTimes(job, now, ScheduleCount);
    // A job not set to start is called only once someone starts it.
    if (!times.isEmpty())
        m_schedule->setText(chosenStatus() == jsStart ? scheduleText(times, now)
                                                      : Texts::tr(ScheduleIfStarted).arg(scheduleText(times, now)));
    else
        m_schedule->setText(Texts::tr(end < now ? ScheduleEndPassed : ScheduleEndBeforeStart));
    // The accessible name of the label is its fixed caption, so the times are repeated in the
    // description for screen readers to reach them.
    m_schedule->setAccessibleDescription(m_schedule->text());
}

// Opens the dialog and returns at once; the outcome comes later through `done`, which may be
// empty. Its argument is true only if the dialog was accepted and the job was written. The
// returned dialog deletes itself after it has finished, so the caller must not delete it or keep
// the pointer beyond that.
TFormJobProperty *EditJobProperties(QWidget *parent, TJobItem *item, bool readOnly,
                                    std::function<void(bool written)> done)
{
    if (!item) {
        // Even without a job `done` is called from the event loop and not from inside this
        // function, so callers can count on the same order in both cases. Tying the timer to the
        // parent drops the call if the parent is destroyed first.
        QObject *context = parent ? static_cast<QObject *>(parent) : QCoreApplication::instance();
        QTimer::singleShot(0, context, [done] {
            if (done)
                done(false);
        });
        return nullptr;
    }
    auto *dialog = new TFormJobProperty(item, readOnly, parent);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        // Both accepting and cancelling end up here, and the && keeps a cancelled dialog from
        // writing. The write comes before `done`, so the callback already sees the job as edited.
        const bool written = result == QDialog::Accepted && dialog->writeBack();
        // The deletion waits for the event loop, so the dialog is still valid while `done` runs
        // and while accept() returns to its caller.
        dialog->deleteLater();
        if (done)
            done(written);
    });
    // open() shows the dialog as window-modal and returns immediately, without an event loop of
    // its own. The handler for finished() is connected before it, so no outcome can be missed.
    dialog->open();
    return dialog;
}
