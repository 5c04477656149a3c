#include "datepickeredit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QStyle>

namespace {
const char *const DisplayFormat = "yyyy/MM/dd";
// Typing may leave out leading zeros of month and day.
const char *const InputFormat = "yyyy/M/d";
const char *const CalendarCaption = "カレンダー";
} // namespace

DatePickerEdit::DatePickerEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_calendar(new QCalendarWidget(this))
{
    // Digits and separators only; what they spell is checked where the date is used.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9/]{0,10}")), this));
    setPlaceholderText(QString::fromLatin1(DisplayFormat));
    setAccessibleDescription(QString::fromLatin1(DisplayFormat) + QStringLiteral(" (Alt+↓: ") + QString::fromUtf8(CalendarCaption)
                             + u')');

    QAction *drop = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    drop->setObjectName(QStringLiteral("ActionCalendar"));
    drop->setText(QString::fromUtf8(CalendarCaption));
    drop->setToolTip(QString::fromUtf8(CalendarCaption) + QStringLiteral(" (Alt+↓)"));
    connect(drop, &QAction::triggered, this, &DatePickerEdit::showCalendar);

    m_calendar->setWindowFlags(Qt::Popup);
    m_calendar->setObjectName(QStringLiteral("Calendar"));
    m_calendar->setAccessibleName(QString::fromUtf8(CalendarCaption));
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

QDate DatePickerEdit::date() const
{
    const QString t = text().trimmed();
    // Four digits of year, so that "5/3/1" is not taken for the year 5.
    if (t.indexOf(u'/') != 4)
        return {};
    const QDate d = QDate::fromString(t, QString::fromLatin1(InputFormat));
    return d >= minimumDate() && d <= maximumDate() ? d : QDate();
}

void DatePickerEdit::setDate(const QDate &date)
{
    const bool inRange = date.isValid() && date >= minimumDate() && date <= maximumDate();
    setText(inRange ? date.toString(QString::fromLatin1(DisplayFormat)) : QString());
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
