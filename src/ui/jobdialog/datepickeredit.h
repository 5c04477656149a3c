#pragma once

#include <QDate>
#include <QLineEdit>
#include <QLocale>

class QCalendarWidget;

/**
 * A date field that may hold no date: a text field for a date in the
 * program's language ("yyyy/MM/dd" in Japanese, "yyyy-MM-dd" in English) with
 * a calendar that drops down from its button (or Alt+Down / F4). Its text is
 * what the user typed, so it can also hold something that is no valid date;
 * date() then gives an invalid QDate and the owner decides what to do.
 */
class DatePickerEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DatePickerEdit(QWidget *parent = nullptr);

    /** The date in the field, invalid when the field is empty or holds no valid date. */
    QDate date() const;
    /** Shows `date`; an invalid date empties the field. */
    void setDate(const QDate &date);

    /** Drops the calendar down under the field (it closes itself on a choice or a click elsewhere). */
    void showCalendar();
    QCalendarWidget *calendar() const { return m_calendar; }

    /** The form in which the field shows a date, as a QDate format: "yyyy/MM/dd" or "yyyy-MM-dd". */
    static QString displayFormat();
    /**
     * The date `typed` spells: four digits of year, then month and day, with
     * leading zeros optional, separated throughout by "/" or throughout by
     * "-" (the form of either language); invalid for anything else.
     */
    static QDate parseDate(const QString &typed);
    /** The locale of the calendar's month and day names: the program's language. */
    static QLocale calendarLocale();

    /** The earliest and latest dates the field accepts. */
    static QDate minimumDate();
    static QDate maximumDate();

signals:
    /** The text changed, by typing or by a choice in the calendar. */
    void dateEdited();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void normalise();

    QCalendarWidget *m_calendar;
};
