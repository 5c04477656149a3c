#pragma once

#include "context.h"
#include "job.h"
#include "jobrules.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class CallEngine;
class FolderTree;
class FormStorage;
class JobEditors;
class JobConsole;
class JobListModel;
class ShownColumnsModel;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QTreeView;
class QTreeWidgetItem;
class Scheduler;
class Settings;

/**
 * The job manager window: the folder tree, the job list of the selected
 * folder, the console with the selected job's log, the status line, the tool
 * bar, the main menu and the list's pop-up menus, and the job commands behind
 * its actions. It is the run's JobView (status line, console, refresh).
 *
 * Every box and dialog it opens is modal to it without a nested event loop,
 * so a call in progress goes on while one is open. The timers belong to the
 * Scheduler; the commands reach the call engine only through its operations.
 * Closing the window hides it (or minimises it, see setCloseMinimizes) and
 * saves its layout; showing it restores the layout and expands the tree.
 *
 * What the commands do to the jobs is JobRules'; the window adds the
 * selection, the boxes and the refresh. Its parts have files of their own:
 * the commands (jobcommands.cpp), the settings binding (jobspacesettings.h),
 * the console (jobconsole.h), the accessibility bridge (jobspaceaccessible.h)
 * and the list's drag (jobspacedrag.cpp).
 */
class HeartbeatMonitors;
class HeartbeatList;

class TFormJobSpace : public QMainWindow, public JobView
{
    Q_OBJECT
public:
    enum class Folder { None, Root, Outbox, Sent, Queue };

    TFormJobSpace(Context &ctx, CallEngine &engine, Scheduler &scheduler, JobEditors &editors,
                  QWidget *parent = nullptr);
    ~TFormJobSpace() override;

    /**
     * Binds the layout to the section "Manager" of the settings: restored at
     * every showing, saved at every closing and, if it was restored and not
     * saved since, when the window is destroyed. `settings` must outlive the
     * window.
     */
    void setSettings(Settings *settings);
    /** Where the desktop has no tray: the close box minimises instead of hiding. */
    void setCloseMinimizes(bool minimizes) { m_closeMinimizes = minimizes; }
    bool closeMinimizes() const { return m_closeMinimizes; }

    /**
     * Offers the run's heartbeat monitors: "ActionHeartbeats" in the tool menu
     * shows their list (HeartbeatList). `monitors` must outlive the window.
     */
    void setHeartbeats(HeartbeatMonitors *monitors);

    /** The action of that object name ("ActionFormShow", ...), or none. */
    QAction *action(const QString &name) const;

    // JobView
    void ShowStatus(const QString &text) override;
    void RefreshView() override;
    TJobItem *SelectedItem() const override;
    void ShowConsole(const QStringList &lines) override;

    /** The number beside the node of that folder (0 for the root and none). */
    int FolderCount(Folder folder) const;
    /** The folder of the selected tree node. */
    Folder currentFolder() const;
    /** The folder of a tree node (none for no node). */
    Folder folderOf(const QTreeWidgetItem *node) const;
    /** Selects the folder's tree node (which refreshes the views). */
    void selectFolder(Folder folder);
    /** The copied job, or none before the first copy. */
    TJobItem *clipboardItem() const { return m_clipboardItem; }

    /** Evaluates the enabling rule of every action now (it is also done when the program is idle). */
    void updateActions();

    // The command handlers.
    void ActionFileOpenExecute();
    void ActionFileSaveExecute();
    void ActionLogSaveExecute();
    void ActionJobAddExecute();
    void ActionJobEditExecute();
    void ActionJobDeleteExecute();
    void ActionQueueDeleteExecute();
    void ActionJobCopyExecute();
    void ActionJobPasteExecute();
    void ActionJobStartExecute();
    void ActionJobPauseExecute();
    void ActionJobStopExecute();
    void ActionCancelCallExecute();
    void ActionSettingExecute();
    void ActionFormShowExecute();
    /** The drop of the selected job on a folder node (none: nothing happens); a dragged row drops its own job. */
    void TreeViewDragDrop(QTreeWidgetItem *node);
    QTreeWidgetItem *folderNode(Folder folder) const;

signals:
    /** The operator chose "アプリケーションの終了"; the program decides what follows. */
    void quitRequested();

protected:
    void setVisible(bool visible) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window as the settings store sees it (jobspacesettings.h).
    class SettingsBinding;
    friend class SettingsBinding;

    void createActions();
    void createMenus();
    // Gives every text of the window in the language of the run.
    void retranslate();
    void createViews();
    void scheduleActionUpdate();
    // Whether the status command for `status` applies to the selected job.
    bool jobStatusUpdate(TJobStatus status) const;
    void setJobStatus(TJobStatus status);
    void fitDesignedWidths();
    void applyFolderColumns(std::initializer_list<int> widths);
    void applyColumnWidths();
    void TreeViewChange();
    void ListViewChange();
    void TreeViewMouseMove(QTreeWidgetItem *node);
    bool ListViewHint(QEvent *event);
    void showListPopup(const QPoint &pos);
    // Runs a command, showing what it raises in an error box.
    template<typename F> void guarded(F &&command);
    // The job property dialog on a new job or an outbox job; its OK answers once the job is on disk.
    void addJob(TJobItem *item);
    void editJob(TJobItem *item, bool readOnly);
    // Commits the job to the journal; false after an error box that runs `retry` once closed.
    bool storeJob(TJobItem &item, std::function<void()> retry);
    // The drag of a list row onto the tree, without a nested event loop.
    bool listDragEvent(QEvent *event);
    void dropJob(TJobItem *job, QTreeWidgetItem *node);
    void queueDelete(TJobItem *item);
    void endDrag(bool drop, const QPointF &globalPos);
    QTreeWidgetItem *nodeAtGlobal(const QPointF &globalPos) const;
    void logSaveTo(const QString &fileName);
    void clearConsole();

    Context &m_ctx;
    CallEngine &m_engine;
    Scheduler &m_scheduler;
    JobEditors &m_editors;
    // What the commands do to the jobs.
    JobRules m_rules;
    TJob m_clipboardJobs;
    TJobItem *m_clipboardItem = nullptr;
    // Jobs being made in the job dialog, until it is confirmed.
    TJob m_newJobs;
    // The job whose log the console shows.
    TJobItemRef m_consoleItem;
    // The folder whose jobs the list shows.
    Folder m_shownFolder = Folder::None;

    std::unique_ptr<SettingsBinding> m_settingsBinding;
    std::unique_ptr<FormStorage> m_storage;
    bool m_closeMinimizes = false;
    bool m_actionUpdatePending = false;

    QToolBar *m_toolBar = nullptr;
    QSplitter *m_mainSplitter = nullptr;
    QSplitter *m_rightSplitter = nullptr;
    FolderTree *m_tree = nullptr;
    QTreeWidgetItem *m_rootNode = nullptr;
    QTreeWidgetItem *m_outboxNode = nullptr;
    QTreeWidgetItem *m_sentNode = nullptr;
    QTreeWidgetItem *m_queueNode = nullptr;
    QTreeView *m_list = nullptr;
    JobListModel *m_model = nullptr;
    ShownColumnsModel *m_shownColumns = nullptr;
    JobConsole *m_console = nullptr;
    QLabel *m_statusLabel = nullptr;
    QMenu *m_popupListView = nullptr;
    QMenu *m_popupQueue = nullptr;
    QPointer<QMenu> m_listPopup;
    QList<int> m_columnWidths; // the width of each column; 0 is a hidden column
    bool m_applyingWidths = false;
    int m_dateWidth = 0;
    int m_statusWidth = 0;
    int m_folderWidth = 0; // the folder pane's least width
    QList<QAction *> m_actions;
    HeartbeatList *m_heartbeats = nullptr;

    // A row being dragged: pressed at m_dragStart, dragging once it has moved far enough.
    bool m_dragPressed = false;
    bool m_dragging = false;
    QPoint m_dragStart;
    TJobItemRef m_dragItem;
};
