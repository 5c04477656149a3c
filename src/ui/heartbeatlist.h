#pragma once

#include <QPointer>
#include <QWidget>

class HeartbeatMonitors;
class QTreeWidget;

/**
 * The heartbeat monitors of the run, one row each: name, state, last ping,
 * when it turns late, and whom it pages. Follows the monitors as they change;
 * a window of its own, never modal.
 */
class HeartbeatList : public QWidget
{
    Q_OBJECT
public:
    static QString caption();

    explicit HeartbeatList(HeartbeatMonitors &monitors, QWidget *parent = nullptr);

    /** Rows and columns as shown (for the window's tests). */
    QTreeWidget *view() const { return m_view; }
    void refresh();

private:
    QPointer<HeartbeatMonitors> m_monitors;
    QTreeWidget *m_view = nullptr;
};
