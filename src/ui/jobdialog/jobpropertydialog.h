#pragma once

#include "fieldcheck.h"
#include "job.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class DatePickerEdit;
class DropDownButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;

/**
 * The job property dialog "ジョブ設定": one job item's comment, times,
 * intervals, status, numbers, main messages, custom text, opening interval
 * and ending notice, with the call times it would get if started now.
 *
 * The dialog holds the item through a reference that becomes none when the
 * item is destroyed while the dialog is open (the scheduler, the dispatcher
 * and automation calls go on meanwhile); it then writes nothing.
 */
class TFormJobProperty : public QDialog
{
    Q_OBJECT
public:
    TFormJobProperty(TJobItem *item, bool readOnly, QWidget *parent = nullptr);
    ~TFormJobProperty() override;

    bool isReadOnly() const { return m_readOnly; }
    /** The item being edited; none once it has been destroyed. */
    TJobItem *item() const { return m_item.get(); }

    /**
     * Writes the entered values into the item in one pass. False, writing
     * nothing, when the dialog is read-only or the item has gone.
     */
    bool writeBack();

    /**
     * Confirms unless the comment is blank, a date field holds no valid date,
     * a number is out of its range, a text holds characters the job file
     * cannot hold, or the end time comes before the start (a warning then says
     * which, and the field gets the focus). A started job whose end time has
     * passed is confirmed only once the operator says so.
     */
    void accept() override;

private:
    void buildTopArea();
    void buildPages();
    void buildButtons();
    void setTabOrder();
    void fill(const TJobItem &item);
    void store(TJobItem &item) const;
    bool textsKept();
    /** The status chosen in the list, by the value its entry carries; none when no entry is chosen. */
    std::optional<TJobStatus> chosenStatus() const;
    /** The start and end as they will be stored: a time whose fields were left as shown stays as stored. */
    TDateTime storedStart(const TJobItem &item) const;
    TDateTime storedEnd(const TJobItem &item) const;

    void addWaveFiles();
    void addEntry(int number);
    void appendEntries(const QStringList &entries);
    void deleteEntry();
    void moveEntry(int delta);
    void updateSchedule();

    TJobItemRef m_item;
    const bool m_readOnly;
    // What the fields showed once filled: a field left so keeps the stored value exactly.
    struct ShownTime
    {
        QDate date;
        int hour = 0;
        int minute = 0;
    };
    ShownTime m_shownStart;
    ShownTime m_shownEnd;
    QString m_shownNumbers;
    QString m_shownSpeech;
    FieldCheck::ShownNumbers m_numbers;
    bool m_endPassedConfirmed = false;
    // What the dialog needs of the item's list once the item may have gone.
    QStringList m_registered;
    // A scratch item on which the call times of the schedule are worked out.
    std::unique_ptr<TJob> m_scratchList;
    TJobItem *m_scratch = nullptr;

    QLineEdit *m_editComment = nullptr;
    DatePickerEdit *m_startDate = nullptr;
    QSpinBox *m_startHour = nullptr;
    QSpinBox *m_startMinute = nullptr;
    QSpinBox *m_callInterval = nullptr;
    QSpinBox *m_offHookTimeOut = nullptr;
    DatePickerEdit *m_endDate = nullptr;
    QSpinBox *m_endHour = nullptr;
    QSpinBox *m_endMinute = nullptr;
    QComboBox *m_status = nullptr;
    QLabel *m_schedule = nullptr;
    QTimer *m_scheduleTimer = nullptr;

    QTabWidget *m_pages = nullptr;
    QPlainTextEdit *m_numberList = nullptr;
    QListWidget *m_mainMsg = nullptr;
    QMenu *m_messageMenu = nullptr;
    DropDownButton *m_addMsg = nullptr;
    QPushButton *m_deleteMsg = nullptr;
    QPushButton *m_upMsg = nullptr;
    QPushButton *m_downMsg = nullptr;
    QPlainTextEdit *m_speechMessage = nullptr;
    QCheckBox *m_specializeOpenning = nullptr;
    QSpinBox *m_openningInterval = nullptr;
    QSpinBox *m_openningCount = nullptr;
    QCheckBox *m_endingNotice = nullptr;
    QLineEdit *m_endingMailAddress = nullptr;

    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

/**
 * Opens the job property dialog on `item`, modal to `parent` without a nested
 * event loop, and returns it (none when `item` is none). Once it has closed,
 * `done(true)` tells that the confirmed values have been written into the
 * item; `done(false)` that it was cancelled or read-only, or that the item was
 * destroyed meanwhile, and nothing was written. The dialog frees itself after
 * `done`. When `parent` is destroyed while the dialog is open, the dialog goes
 * with it and `done` is not called.
 */
TFormJobProperty *EditJobProperties(QWidget *parent, TJobItem *item, bool readOnly,
                                    std::function<void(bool written)> done);
