#pragma once

#include <QString>
#include <QStringList>

class TJobItem;

/**
 * What the engine needs of the job manager window: the status line, the
 * console of the selected job and the rebuild of the views. The window
 * implements it; a headless run uses HeadlessView.
 */
class JobView
{
public:
    virtual ~JobView() = default;
    /** Sets the text of the status line; an empty text clears it. */
    virtual void ShowStatus(const QString &text) = 0;
    /** Rebuilds the views of the selected folder. */
    virtual void RefreshView() = 0;
    /** The job item of the selected list row, or none. */
    virtual TJobItem *SelectedItem() const { return nullptr; }
    /** Replaces the console's whole content with these lines. */
    virtual void ShowConsole(const QStringList &lines) { Q_UNUSED(lines); }
};

/** The view of a run without windows: status lines go to the program's log output. */
class HeadlessView : public JobView
{
public:
    void ShowStatus(const QString &text) override;
    void RefreshView() override {}

private:
    QString m_last;
};
