#include "datepickeredit.h"

#include "language.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QStyle>

namespace {

const char *const CalendarCaption = QT_TRANSLATE_NOOP("DatePickerEdit", "カレンダー");
const char *const FieldHint = QT_TRANSLATE_NOOP("DatePickerEdit", "%1 (Alt+↓: カレンダー)");

// The separator of year, month and day in the language's form, and the other
// form's, which typing also accepts (both put the year first, so neither can
// be read for the other).
QChar separator(Language language)
{
    return language == Language::English ? u'-' : u'/';
}

QChar otherSeparator(Language language)
{
    return separator(language == Language::English ? Language::Japanese : Language::English);
}

} // namespace

DatePickerEdit::DatePickerEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_calendar(new QCalendarWidget(this))
{
    // Digits and separators only; what they spell is checked where the date is used.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9/-]{0,10}")), this));
    setPlaceholderText(displayFormat());
    setAccessibleDescription(DatePickerEdit::tr(FieldHint).arg(displayFormat()));

    QAction *drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("ActionCalendar"));
    drop->setText(DatePickerEdit::tr(CalendarCaption));
    drop->setToolTip(DatePickerEdit::tr(CalendarCaption) + QStringLiteral(" (Alt+↓)"));
    connect(drop, &QAction::triggered, this, &DatePickerEdit::showCalendar);

    m_calendar->setWindowFlags(Qt::Popup);
    m_calendar->setObjectName(QStringLiteral("Calendar"));
    m_calendar->setAccessibleName(DatePickerEdit::tr(CalendarCaption));
    // Month and day names in the program's language, whatever the locale.
    m_calendar->setLocale(calendarLocale());
    m_calendar->setMinimumDate(minimumDate());
    m_calendar->setMaximumDate(maximumDate());
    m_calendar->hide();
    m_calendar->installEventFilter(this);
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate picked) {
        m_calendar->hide();
        setDate(picked);
        setFocus(Qt::PopupFocusReason);
        emit dateEdited();
    });
    connect(m_calendar, &QCalendarWidget::clicked, m_calendar, &QCalendarWidget::activated);

    connect(this, &QLineEdit::textEdited, this, &DatePickerEdit::dateEdited);
    connect(this, &QLineEdit::editingFinished, this, &DatePickerEdit::normalise);
}

QDate DatePickerEdit::minimumDate()
{
    return QDate(1, 1, 1);
}

QDate DatePickerEdit::maximumDate()
{
    return QDate(9999, 12, 31);
}

QString DatePickerEdit::displayFormat()
{
    const QChar sep = separator(Languages::current());
    return QStringLiteral("yyyy") + sep + QStringLiteral("MM") + sep + QStringLiteral("dd");
}

QLocale DatePickerEdit::calendarLocale()
{
    if (Languages::current() == Language::Japanese)
        return QLocale(QLocale::Japanese, QLocale::Japan);
    // An English-speaking locale keeps its own conventions (the first day of the week).
    const QLocale system = QLocale::system();
    return system.language() == QLocale::English ? system : QLocale(QLocale::English, QLocale::UnitedStates);
}

QDate DatePickerEdit::date() const
{
    return parseDate(text());
}

QDate DatePickerEdit::parseDate(const QString &typed)
{
    const QString t = typed.trimmed();
    const Language language = Languages::current();
    for (const QChar sep : {separator(language), otherSeparator(language)}) {
        // Four digits of year, so that "5/3/1" is not taken for the year 5;
        // one separator throughout. Typing may leave out leading zeros of
        // month and day.
        if (t.indexOf(sep) != 4 || t.count(sep) != 2)
            continue;
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy") + sep + u'M' + sep + u'd');
        return d >= minimumDate() && d <= maximumDate() ? d : QDate();
    }
    return {};
}

void DatePickerEdit::setDate(const QDate &date)
{
    const bool inRange = date.isValid() && date >= minimumDate() && date <= maximumDate();
    setText(inRange ? date.toString(displayFormat()) : QString());
}

void DatePickerEdit::showCalendar()
{
    const QDate current = date();
    m_calendar->setSelectedDate(current.isValid() ? current : QDate::currentDate());
    m_calendar->adjustSize();
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DatePickerEdit::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) || event->key() == Qt::Key_F4) {
        showCalendar();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool DatePickerEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Escape closes the calendar alone, not the dialog behind it.
    if (watched == m_calendar && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_calendar->hide();
        setFocus(Qt::PopupFocusReason);
        return true;
    }
    return QLineEdit::eventFilter(watched, event);
}

void DatePickerEdit::normalise()
{
    if (const QDate d = date(); d.isValid())
        setDate(d);
}
