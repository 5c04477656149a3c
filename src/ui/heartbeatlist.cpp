/*
 * Shows the monitors as a table that is rebuilt whole: each `changed` signal runs refresh(), which
 * drops the rows and reads the list again. Nothing is kept from one refresh to the next, so a
 * selection or a pointer to a row does not outlast it.
 */
#include "heartbeatlist.h"

#include "datetime.h"
#include "heartbeats.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const char *const Caption = QT_TRANSLATE_NOOP("HeartbeatList", "ハートビート監視");
const char *const ColumnName = QT_TRANSLATE_NOOP("HeartbeatList", "名前");
const char *const ColumnState = QT_TRANSLATE_NOOP("HeartbeatList", "状態");
const char *const ColumnLastPing = QT_TRANSLATE_NOOP("HeartbeatList", "最後の連絡");
const char *const ColumnDeadline = QT_TRANSLATE_NOOP("HeartbeatList", "期限");
const char *const ColumnNumbers = QT_TRANSLATE_NOOP("HeartbeatList", "呼出先");
const char *const StateWaiting = QT_TRANSLATE_NOOP("HeartbeatList", "待機中");
const char *const StateFine = QT_TRANSLATE_NOOP("HeartbeatList", "正常");
const char *const StateLate = QT_TRANSLATE_NOOP("HeartbeatList", "途絶 (呼出済み)");

QString timeText(const QDateTime &t)
{
    // A time that is not set gives an empty cell; others are shown in local time.
    return t.isValid() ? DateTimeText(toTDateTime(t.toLocalTime())) : QString();
}
} // namespace

QString HeartbeatList::caption()
{
    return HeartbeatList::tr(Caption);
}

HeartbeatList::HeartbeatList(HeartbeatMonitors &monitors, QWidget *parent)
    : QWidget(parent, Qt::Window), m_monitors(&monitors)
{
    setObjectName(QStringLiteral("FormHeartbeats"));
    setWindowTitle(caption());
    setAccessibleName(caption());
    m_view = new QTreeWidget(this);
    m_view->setObjectName(QStringLiteral("ListHeartbeats"));
    m_view->setAccessibleName(caption());
    m_view->setRootIsDecorated(false);
    // The order of the headings must match the order of the cell texts in refresh().
    m_view->setHeaderLabels({HeartbeatList::tr(ColumnName), HeartbeatList::tr(ColumnState), HeartbeatList::tr(ColumnLastPing), HeartbeatList::tr(ColumnDeadline), HeartbeatList::tr(ColumnNumbers)});
    m_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    resize(640, 240);
    connect(&monitors, &HeartbeatMonitors::changed, this, &HeartbeatList::refresh);
    // The signal tells of later changes only, so the first rows are read here, once m_view exists.
    refresh();
}

void HeartbeatList::refresh()
{
    m_view->clear();
    // The guarded pointer is null once the monitors are destroyed; the window then stays open with
    // an empty table.
    if (!m_monitors)
        return;
    for (const HeartbeatMonitors::Status &s : m_monitors->monitors()) {
        // Waiting is also the fallback: a state added later would read as waiting until it gets a
        // branch here.
        const char *state = s.state == HeartbeatMonitors::State::Late ? StateLate
            : s.state == HeartbeatMonitors::State::Fine                ? StateFine
                                                                        : StateWaiting;
        // A late row leaves its deadline cell empty; a fine or waiting one shows the deadline if
        // it is set. The view owns the row.
        auto *row = new QTreeWidgetItem(m_view, {s.monitor.name, HeartbeatList::tr(state), timeText(s.lastPing),
                                                 s.state == HeartbeatMonitors::State::Late ? QString() : timeText(s.deadline),
                                                 s.monitor.target});
        // Keeps the state readable by code without comparing the translated caption.
        row->setData(0, Qt::UserRole, HeartbeatMonitors::stateName(s.state));
    }
}
