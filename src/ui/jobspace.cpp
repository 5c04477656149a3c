#include "jobspace.h"

#include "callengine.h"
#include "foldertree.h"
#include "formstorage.h"
#include "heartbeatlist.h"
#include "images.h"
#include "jobconsole.h"
#include "joblistmodel.h"
#include "jobspaceaccessible.h"
#include "jobspacesettings.h"
#include "jobspacetext.h"
#include "messagebox.h"
#include "scheduler.h"
#include "settings.h"
#include "versiondialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include <climits>

namespace {

const QString WindowCaption = QStringLiteral("Quorlin");
// Wide enough for every column of a folder in the desktop's font (the
// Japanese date-time text is long); a stored placement replaces it.
constexpr QSize DesignedSize(960, 560);
constexpr int DesignedLeftWidth = 145;
constexpr int DesignedHeaderHeight = 161;
// Column widths as designed for a 9-point face; wider where the desktop's
// font needs more room for a date-time or a status name.
constexpr int DesignedDateWidth = 130;
constexpr int DesignedNumberWidth = 50;
// The widest date-time text: one with two-digit fields. The widest status
// name and folder caption depend on the language, and are measured.
const QDateTime WidestDateTime(QDate(2000, 12, 28), QTime(23, 58, 58));
constexpr int WidestFolderCount = 9999;
constexpr int TreeIndent = 19;
constexpr int SplitterWidth = 3;
// A job hint stays while the pointer keeps within this distance of where it showed.
constexpr int HintReach = 10;

// The folders' captions (see JobSpaceText::tr()).
const char *const RootCaption = QT_TRANSLATE_NOOP("JobSpace", "電話");
const char *const OutboxCaption = QT_TRANSLATE_NOOP("JobSpace", "送信トレイ");
const char *const SentCaption = QT_TRANSLATE_NOOP("JobSpace", "送信済み");
const char *const QueueCaption = QT_TRANSLATE_NOOP("JobSpace", "送信キュー");

const char *const OutboxDescription =
    QT_TRANSLATE_NOOP("JobSpace", "これから送信されるジョブです。次回電話時刻を過ぎると送信キューに、ジョブアイテムを追加します");
const char *const SentDescription = QT_TRANSLATE_NOOP("JobSpace", "送信済みのジョブアイテムです");
const char *const QueueDescription = QT_TRANSLATE_NOOP("JobSpace", "指定時刻になったため実際にコールをしているジョブアイテムです");

// Names for screen readers of the parts that have no caption of their own.
const char *const TreeName = QT_TRANSLATE_NOOP("JobSpace", "フォルダ");
const char *const ListName = QT_TRANSLATE_NOOP("JobSpace", "ジョブ一覧");
const char *const ConsoleName = QT_TRANSLATE_NOOP("JobSpace", "ログ");
const char *const ToolBarName = QT_TRANSLATE_NOOP("JobSpace", "ツールバー");
const char *const StatusBarName = QT_TRANSLATE_NOOP("JobSpace", "ステータスバー");
const char *const MenuBarName = QT_TRANSLATE_NOOP("JobSpace", "メインメニュー");
const char *const MoreMenusName = QT_TRANSLATE_NOOP("JobSpace", "その他のメニュー");
const char *const VerticalSplitterName = QT_TRANSLATE_NOOP("JobSpace", "フォルダとジョブ一覧の境界");
const char *const HorizontalSplitterName = QT_TRANSLATE_NOOP("JobSpace", "ジョブ一覧とログの境界");


// One row describes one action. The name becomes the object name by which the rest of the window
// finds the action, so a changed name must be changed in the menus, the toolbar, the bindings and
// updateActions too.
struct ActionSpec
{
    const char *name;
    const char *caption; // translated where it is used
    const char *hint;
    const char *theme;    // freedesktop icon name, or empty
    const char *fallback; // our own drawing, or empty
};

// In the order of the window's action list.
const ActionSpec ActionSpecs[] = {
    {"ActionFileOpen", QT_TRANSLATE_NOOP("JobSpace", "開く..."), QT_TRANSLATE_NOOP("JobSpace", "ファイルを開く"), "document-open", "open"},
    {"ActionFileSave", QT_TRANSLATE_NOOP("JobSpace", "保存..."), QT_TRANSLATE_NOOP("JobSpace", "ファイルを保存します"), "document-save", "save"},
    {"ActionLogSave", QT_TRANSLATE_NOOP("JobSpace", "ログの保存..."), QT_TRANSLATE_NOOP("JobSpace", "ログを保存します"), "document-save-as", "logsave"},
    {"ActionQuit", QT_TRANSLATE_NOOP("JobSpace", "アプリケーションの終了"), QT_TRANSLATE_NOOP("JobSpace", "アプリケーションを終了します"), "application-exit", "quit"},
    {"ActionJobAdd", QT_TRANSLATE_NOOP("JobSpace", "追加..."), QT_TRANSLATE_NOOP("JobSpace", "ジョブを追加します"), "list-add", "add"},
    {"ActionJobEdit", QT_TRANSLATE_NOOP("JobSpace", "編集..."), QT_TRANSLATE_NOOP("JobSpace", "ジョブを編集します"), "document-properties", "edit"},
    {"ActionJobDelete", QT_TRANSLATE_NOOP("JobSpace", "削除"), QT_TRANSLATE_NOOP("JobSpace", "ジョブを削除します"), "edit-delete", "delete"},
    {"ActionJobStart", QT_TRANSLATE_NOOP("JobSpace", "開始"), QT_TRANSLATE_NOOP("JobSpace", "ジョブを開始します"), "media-playback-start", "start"},
    {"ActionJobPause", QT_TRANSLATE_NOOP("JobSpace", "一時停止"), QT_TRANSLATE_NOOP("JobSpace", "ジョブを一時停止します"), "media-playback-pause", "pause"},
    {"ActionJobStop", QT_TRANSLATE_NOOP("JobSpace", "停止"), QT_TRANSLATE_NOOP("JobSpace", "ジョブを停止します"), "media-playback-stop", "stop"},
    {"ActionJobCopy", QT_TRANSLATE_NOOP("JobSpace", "コピー"), QT_TRANSLATE_NOOP("JobSpace", "ジョブをコピーします"), "edit-copy", "copy"},
    {"ActionJobPaste", QT_TRANSLATE_NOOP("JobSpace", "貼り付け"), QT_TRANSLATE_NOOP("JobSpace", "コピーしたジョブを貼りつけます"), "edit-paste", "paste"},
    {"ActionSelectAll", QT_TRANSLATE_NOOP("JobSpace", "すべて選択"), QT_TRANSLATE_NOOP("JobSpace", "すべてを選択します"), "edit-select-all", "selectall"},
    {"ActionQueueDelete", QT_TRANSLATE_NOOP("JobSpace", "キューから削除"), QT_TRANSLATE_NOOP("JobSpace", "キューから削除します"), "list-remove", "queuedelete"},
    {"ActionCancelCall", QT_TRANSLATE_NOOP("JobSpace", "電話を切断"), QT_TRANSLATE_NOOP("JobSpace", "電話を切断します"), "call-stop", "hangup"},
    {"ActionSetting", QT_TRANSLATE_NOOP("JobSpace", "環境設定..."), QT_TRANSLATE_NOOP("JobSpace", "全般の設定をおこないます"), "preferences-system", "settings"},
    {"ActionVersion", QT_TRANSLATE_NOOP("JobSpace", "バージョン情報..."), QT_TRANSLATE_NOOP("JobSpace", "バージョン情報を表示します"), "help-about", "about"},
    {"ActionFormShow", QT_TRANSLATE_NOOP("JobSpace", "表示..."), "", "", ""},
    {"ActionFormClose", QT_TRANSLATE_NOOP("JobSpace", "フォームを閉じる"), QT_TRANSLATE_NOOP("JobSpace", "フォームを非表示にします。終了はしません"), "window-close", "formclose"},
    {"ActionShowToolBar", QT_TRANSLATE_NOOP("JobSpace", "ツールバー"), QT_TRANSLATE_NOOP("JobSpace", "ツールバーを表示します"), "", ""},
    {"ActionShowStatusBar", QT_TRANSLATE_NOOP("JobSpace", "ステータスバー"), QT_TRANSLATE_NOOP("JobSpace", "ステータスバーを表示します"), "", ""},
    {"ActionUpdate", QT_TRANSLATE_NOOP("JobSpace", "最新の情報に更新"), "", "view-refresh", "refresh"},
    // The drops on the folders, for the keyboard.
    {"ActionJobToOutbox", QT_TRANSLATE_NOOP("JobSpace", "送信トレイへ移動"), QT_TRANSLATE_NOOP("JobSpace", "ジョブを送信トレイに戻します"), "", "tooutbox"},
    {"ActionJobToSent", QT_TRANSLATE_NOOP("JobSpace", "送信済みへ移動"), QT_TRANSLATE_NOOP("JobSpace", "ジョブを終了して送信済みに移します"), "", "tosent"},
    {"ActionJobToQueue", QT_TRANSLATE_NOOP("JobSpace", "送信キューへ追加"), QT_TRANSLATE_NOOP("JobSpace", "ジョブを今すぐ送信キューに追加します"), "", "toqueue"},
};

// One menu of the menu bar. The object name is how retranslate finds the menu again to give it its
// title in the present language.
struct MenuSpec
{
    const char *title; // translated where it is used
    const char *objectName;
    std::vector<const char *> items; // action names; "-" is a separator
};

// The table is built at the first call and shared by createMenus and retranslate. Each name in it
// must occur in ActionSpecs, because the result of the lookup is handed straight to the menu.
const std::vector<MenuSpec> &menuSpecs()
{
    static const std::vector<MenuSpec> menus = {
        {QT_TRANSLATE_NOOP("JobSpace", "ファイル(&F)"), "MenuFile",
         {"ActionFileOpen", "ActionFileSave", "ActionLogSave", "-", "ActionFormClose", "-", "ActionQuit"}},
        {QT_TRANSLATE_NOOP("JobSpace", "ジョブ(&J)"), "MenuJob",
         {"ActionJobAdd", "ActionJobEdit", "ActionJobDelete", "-", "ActionJobCopy", "ActionJobPaste", "ActionSelectAll"}},
        {QT_TRANSLATE_NOOP("JobSpace", "操作(&O)"), "MenuOperation",
         {"ActionJobStart", "ActionJobPause", "ActionJobStop", "ActionQueueDelete", "-", "ActionJobToOutbox",
          "ActionJobToSent", "ActionJobToQueue"}},
        {QT_TRANSLATE_NOOP("JobSpace", "表示(&V)"), "MenuView", {"ActionShowToolBar", "ActionShowStatusBar", "-", "ActionUpdate"}},
        {QT_TRANSLATE_NOOP("JobSpace", "ツール(&T)"), "MenuTool", {"ActionSetting"}},
        {QT_TRANSLATE_NOOP("JobSpace", "ヘルプ(&H)"), "MenuHelp", {"ActionVersion"}},
    };
    return menus;
}

// A status line holds one line.
QString statusLine(QString text)
{
    // Line breaks at the end are dropped rather than made into spaces; those inside the text
    // become one space each, so "a\r\nb\r\n" reads "a b".
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

// ---- TFormJobSpace ----------------------------------------------------------

TFormJobSpace::TFormJobSpace(Context &ctx, CallEngine &engine, Scheduler &scheduler, JobEditors &editors,
                             QWidget *parent)
    : QMainWindow(parent)
    , m_ctx(ctx)
    , m_engine(engine)
    , m_scheduler(scheduler)
    , m_editors(editors)
    , m_rules(ctx, [&engine] { engine.RequestCancel(); }, [&scheduler](TJobItem *job) { scheduler.AddToQueue(job); })
    , m_clipboardJobs(&ctx.Config)
    , m_newJobs(&ctx.Config)
    , m_settingsBinding(std::make_unique<SettingsBinding>(*this, DesignedLeftWidth, DesignedHeaderHeight))
{
    JobSpaceAccessibility::install();
    setObjectName(QStringLiteral("FormJobSpace"));
    setWindowTitle(WindowCaption);
    setAccessibleName(WindowCaption);
    setWindowIcon(Images::appIcon());
    resize(DesignedSize);
    // The bars are shown and hidden through the 表示 menu only.
    setContextMenuPolicy(Qt::NoContextMenu);

    createActions();
    createViews();
    createMenus();
    retranslate();

    connect(&m_engine, &CallEngine::callingChanged, this, &TFormJobSpace::scheduleActionUpdate);
    m_ctx.setView(this);
    RefreshView();
    updateActions();
}

// The storage still reads the bars, splitters and columns through m_layout, so saving has to
// happen here, before the members and child widgets are destroyed.
TFormJobSpace::~TFormJobSpace()
{
    if (m_storage)
        m_storage->saveIfRestored();
    // The context outlives this window as its view is only a pointer; clearing it keeps the
    // context from calling a destroyed object.
    m_ctx.setView(nullptr);
}

void TFormJobSpace::setSettings(Settings *settings)
{
    m_storage = settings ? settings->managerStorage(*m_settingsBinding) : nullptr;
}

void TFormJobSpace::setHeartbeats(HeartbeatMonitors *monitors)
{
    if (!monitors || m_heartbeats)
        return;
    m_heartbeats = new HeartbeatList(*monitors, this);
    auto *a = new QAction(HeartbeatList::caption() + QStringLiteral("..."), this);
    a->setObjectName(QStringLiteral("ActionHeartbeats"));
    a->setToolTip(HeartbeatList::caption());
    m_actions.append(a);
    connect(a, &QAction::triggered, this, [this] {
        m_heartbeats->refresh();
        m_heartbeats->show();
        m_heartbeats->raise();
        m_heartbeats->activateWindow();
    });
    if (auto *menu = menuBar()->findChild<QMenu *>(QStringLiteral("MenuTool")))
        menu->addAction(a);
}

// Returns null for an unknown name. Most callers use the result at once, so a misspelt name shows
// up as a crash rather than as a missing command.
QAction *TFormJobSpace::action(const QString &name) const
{
    for (QAction *a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void TFormJobSpace::createActions()
{
    for (const ActionSpec &spec : ActionSpecs) {
        auto *a = new QAction(this);
        a->setObjectName(QString::fromLatin1(spec.name));
        // The tool and status bar switches have no drawing and stay without an icon.
        // ActionFormShow has none here either and gets the application icon after the loop.
        if (*spec.fallback)
            a->setIcon(Images::actionIcon(QString::fromLatin1(spec.theme), QString::fromLatin1(spec.fallback)));
        // Captions carry their own accelerators, or none.
        a->setIconVisibleInMenu(true);
        m_actions << a;
        addAction(a); // shortcuts work wherever the focus is in the window
    }
    action(QStringLiteral("ActionFormShow"))->setIcon(Images::appIcon());

    // Joins an action to a handler without parameters; the inner lambda swallows the checked flag
    // that triggered carries.
    const auto bind = [this](const char *name, void (TFormJobSpace::*handler)()) {
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    action(QStringLiteral("ActionFileOpen"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    action(QStringLiteral("ActionFileSave"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    action(QStringLiteral("ActionQuit"))->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    action(QStringLiteral("ActionJobAdd"))->setShortcut(QKeySequence(Qt::Key_F3));
    // The main Return key and the Enter key of the number pad are different keys to the toolkit,
    // so both are listed.
    action(QStringLiteral("ActionJobEdit"))
        ->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
    action(QStringLiteral("ActionJobDelete"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    action(QStringLiteral("ActionUpdate"))->setShortcut(QKeySequence(Qt::Key_F5));

    bind("ActionFileOpen", &TFormJobSpace::ActionFileOpenExecute);
    bind("ActionFileSave", &TFormJobSpace::ActionFileSaveExecute);
    bind("ActionLogSave", &TFormJobSpace::ActionLogSaveExecute);
    connect(action(QStringLiteral("ActionQuit")), &QAction::triggered, this, &TFormJobSpace::quitRequested);
    bind("ActionJobAdd", &TFormJobSpace::ActionJobAddExecute);
    // The command does nothing in the queue, even if the enabling, which follows a change with a
    // delay, has not caught up. A double click on a row does not pass through here.
    connect(action(QStringLiteral("ActionJobEdit")), &QAction::triggered, this, [this] {
        if (currentFolder() != Folder::Queue)
            ActionJobEditExecute();
    });
    bind("ActionJobDelete", &TFormJobSpace::ActionJobDeleteExecute);
    bind("ActionJobStart", &TFormJobSpace::ActionJobStartExecute);
    bind("ActionJobPause", &TFormJobSpace::ActionJobPauseExecute);
    bind("ActionJobStop", &TFormJobSpace::ActionJobStopExecute);
    bind("ActionJobCopy", &TFormJobSpace::ActionJobCopyExecute);
    bind("ActionJobPaste", &TFormJobSpace::ActionJobPasteExecute);
    bind("ActionQueueDelete", &TFormJobSpace::ActionQueueDeleteExecute);
    bind("ActionCancelCall", &TFormJobSpace::ActionCancelCallExecute);
    bind("ActionSetting", &TFormJobSpace::ActionSettingExecute);
    connect(action(QStringLiteral("ActionVersion")), &QAction::triggered, this, [this] { ShowVersionDialog(this); });
    bind("ActionFormShow", &TFormJobSpace::ActionFormShowExecute);
    connect(action(QStringLiteral("ActionFormClose")), &QAction::triggered, this, &QWidget::close);
    bind("ActionUpdate", &TFormJobSpace::RefreshView);

    // Both start checked, like the bars, before the handlers are connected.
    for (const char *name : {"ActionShowToolBar", "ActionShowStatusBar"}) {
        QAction *a = action(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(true);
    }
    // The check mark flips first; the bar follows it.
    connect(action(QStringLiteral("ActionShowToolBar")), &QAction::triggered, this,
            [this](bool checked) { m_toolBar->setVisible(checked); });
    connect(action(QStringLiteral("ActionShowStatusBar")), &QAction::triggered, this,
            [this](bool checked) { statusBar()->setVisible(checked); });

    // The menu commands take the same way as a mouse drop, with the folder's node in place of the
    // node under the pointer. The check leaves out the queue, where a drop on another folder would
    // remove the job from the queue.
    const auto dropOn = [this](const char *name, Folder folder) {
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this, [this, folder] {
            const Folder current = currentFolder();
            if (current == Folder::Outbox || current == Folder::Sent)
                TreeViewDragDrop(folderNode(folder));
        });
    };
    dropOn("ActionJobToOutbox", Folder::Outbox);
    dropOn("ActionJobToSent", Folder::Sent);
    dropOn("ActionJobToQueue", Folder::Queue);
}

void TFormJobSpace::createViews()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBarMain"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->toggleViewAction()->setVisible(false);
    for (const char *name : {"ActionFileOpen", "ActionFileSave", "-", "ActionJobAdd", "ActionJobEdit", "ActionJobDelete",
                             "-", "ActionJobStart", "ActionJobPause", "ActionJobStop", "-", "ActionQueueDelete",
                             "ActionCancelCall"}) {
        if (QLatin1String(name) == QLatin1String("-"))
            m_toolBar->addSeparator();
        else
            m_toolBar->addAction(action(QString::fromLatin1(name)));
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    m_tree = new FolderTree([this](const QTreeWidgetItem *node) { return FolderCount(folderOf(node)); });
    m_tree->setObjectName(QStringLiteral("TreeView"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setIndentation(TreeIndent);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setDragDropMode(QAbstractItemView::NoDragDrop);
    const auto node = [](QTreeWidgetItem *parentNode, QTreeWidget *tree, int image) {
        auto *item = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(tree);
        item->setIcon(0, Images::imageListMain(image));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return item;
    };
    // Their captions come with the other texts (see retranslate).
    m_rootNode = node(nullptr, m_tree, Images::FolderRoot);
    m_outboxNode = node(m_rootNode, nullptr, Images::FolderOutbox);
    m_sentNode = node(m_rootNode, nullptr, Images::FolderSent);
    m_queueNode = node(m_rootNode, nullptr, Images::FolderQueue);
    m_tree->expandAll();
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &TFormJobSpace::TreeViewChange);
    // A selection made without moving the current node (a screen reader's
    // select command) picks the folder as a click does.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = m_tree->selectedItems();
        if (selected.size() == 1 && selected.first() != m_tree->currentItem())
            m_tree->setCurrentItem(selected.first());
    });
    connect(m_tree, &FolderTree::pointerOver, this, &TFormJobSpace::TreeViewMouseMove);

    m_model = new JobListModel(this);
    m_shownColumns = new ShownColumnsModel(this);
    m_shownColumns->setSourceModel(m_model);
    m_list = new QTreeView;
    m_list->setObjectName(QStringLiteral("ListView"));
    m_list->setModel(m_shownColumns);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSortingEnabled(false);
    m_list->setDragEnabled(false); // the window drags rows itself, see listDragEvent
    m_list->setIconSize(QSize(16, 16));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionsMovable(false);
    m_list->header()->setMinimumSectionSize(0);
    fitDesignedWidths();
    m_settingsBinding->leftWidth = m_folderWidth;
    for (const ListColumn &c : JobListModel::designedColumns())
        m_columnWidths << c.width;
    m_columnWidths[JobListModel::ColStartTime] = m_dateWidth;
    m_columnWidths[JobListModel::ColNextTime] = m_dateWidth;
    m_columnWidths[JobListModel::ColStatus] = m_statusWidth;
    applyColumnWidths();
    connect(m_list->header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // The operator's width; the window's own changes set the widths first.
        if (m_applyingWidths)
            return;
        const QVariant column = m_shownColumns->headerData(section, Qt::Horizontal, JobListModel::ColumnRole);
        if (column.isValid() && column.toInt() >= 0 && column.toInt() < m_columnWidths.size())
            m_columnWidths[column.toInt()] = size;
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFormJobSpace::ListViewChange);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            ActionJobEditExecute();
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &TFormJobSpace::showListPopup);
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);

    m_console = new JobConsole;
    m_console->setObjectName(QStringLiteral("MemoConsole"));

    m_rightSplitter = new QSplitter(Qt::Vertical);
    m_rightSplitter->setObjectName(QStringLiteral("PanelRight"));
    m_rightSplitter->addWidget(m_list);
    m_rightSplitter->addWidget(m_console);
    m_rightSplitter->setStretchFactor(0, 0);
    m_rightSplitter->setStretchFactor(1, 1);

    m_mainSplitter = new QSplitter(Qt::Horizontal);
    m_mainSplitter->setObjectName(QStringLiteral("PanelMain"));
    m_mainSplitter->addWidget(m_tree);
    m_mainSplitter->addWidget(m_rightSplitter);
    m_mainSplitter->setStretchFactor(0, 0);
    m_mainSplitter->setStretchFactor(1, 1);
    for (QSplitter *splitter : {m_mainSplitter, m_rightSplitter}) {
        splitter->setHandleWidth(SplitterWidth);
        splitter->setChildrenCollapsible(true);
        splitter->setOpaqueResize(false); // drawn as a line while dragging
    }
    setCentralWidget(m_mainSplitter);
    m_settingsBinding->applyPaneSizes();
    // What the operator drags stays, also while the window is hidden.
    connect(m_mainSplitter, &QSplitter::splitterMoved, this, [this] { m_settingsBinding->leftWidth = m_mainSplitter->sizes().value(0); });
    connect(m_rightSplitter, &QSplitter::splitterMoved, this,
            [this] { m_settingsBinding->headerHeight = m_rightSplitter->sizes().value(0); });

    m_statusLabel = new QLabel;
    m_statusLabel->setObjectName(QStringLiteral("StatusPanel"));
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusLabel->setTextFormat(Qt::PlainText);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(m_statusLabel, 1);
}

void TFormJobSpace::createMenus()
{
    const auto fill = [this](QMenu *menu, const std::vector<const char *> &items) {
        for (const char *name : items) {
            if (QLatin1String(name) == QLatin1String("-"))
                menu->addSeparator();
            else
                menu->addAction(action(QString::fromLatin1(name)));
        }
        // Enabling is evaluated when a menu is about to be seen.
        connect(menu, &QMenu::aboutToShow, this, &TFormJobSpace::updateActions);
    };
    menuBar()->setObjectName(QStringLiteral("MainMenu"));
    for (const MenuSpec &spec : menuSpecs()) {
        QMenu *menu = menuBar()->addMenu(QString());
        menu->setObjectName(QString::fromLatin1(spec.objectName));
        menu->setToolTipsVisible(true);
        fill(menu, spec.items);
    }

    // The menu bar makes its overflow menu (for a window too narrow for all
    // menus) when it first needs it; it is named as it comes.
    menuBar()->installEventFilter(this);

    m_popupListView = new QMenu(this);
    m_popupListView->setObjectName(QStringLiteral("PopupMenuListView"));
    fill(m_popupListView, {"ActionJobStart", "ActionJobPause", "ActionJobStop", "-", "ActionJobAdd", "ActionJobEdit",
                           "ActionJobDelete"});
    m_popupQueue = new QMenu(this);
    m_popupQueue->setObjectName(QStringLiteral("PopupMenuQueue"));
    fill(m_popupQueue, {"ActionCancelCall", "-", "ActionQueueDelete"});
    for (QMenu *popup : {m_popupListView, m_popupQueue})
        JobSpaceAccessibility::markListPopup(popup);
}

void TFormJobSpace::retranslate()
{
    for (const ActionSpec &spec : ActionSpecs) {
        QAction *a = action(QString::fromLatin1(spec.name));
        a->setText(JobSpaceText::tr(spec.caption));
        const QString hint = *spec.hint ? JobSpaceText::tr(spec.hint) : QString();
        // A tool button shows the hint; without one, the caption.
        a->setToolTip(hint.isEmpty() ? a->text() : hint);
        a->setWhatsThis(hint);
    }
    for (const MenuSpec &spec : menuSpecs())
        if (auto *menu = menuBar()->findChild<QMenu *>(QString::fromLatin1(spec.objectName))) {
            menu->setTitle(JobSpaceText::tr(spec.title));
            menu->setAccessibleName(menu->title().remove(u'&'));
        }
    m_toolBar->setWindowTitle(JobSpaceText::tr(ToolBarName));
    m_toolBar->setAccessibleName(JobSpaceText::tr(ToolBarName));
    for (QWidget *button : m_toolBar->findChildren<QWidget *>())
        if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->defaultAction())
            tool->setAccessibleName(tool->defaultAction()->text());
    const struct { QTreeWidgetItem *node; const char *caption; } nodes[] = {
        {m_rootNode, RootCaption}, {m_outboxNode, OutboxCaption}, {m_sentNode, SentCaption}, {m_queueNode, QueueCaption}};
    for (const auto &n : nodes) {
        n.node->setText(0, JobSpaceText::tr(n.caption));
        n.node->setData(0, Qt::AccessibleTextRole, n.node->text(0)); // the counts follow at the refresh
    }
    m_tree->setAccessibleName(JobSpaceText::tr(TreeName));
    m_list->setAccessibleName(JobSpaceText::tr(ListName));
    m_console->setAccessibleName(JobSpaceText::tr(ConsoleName));
    m_mainSplitter->handle(1)->setAccessibleName(JobSpaceText::tr(VerticalSplitterName));
    m_rightSplitter->handle(1)->setAccessibleName(JobSpaceText::tr(HorizontalSplitterName));
    m_statusLabel->setAccessibleName(JobSpaceText::tr(StatusBarName));
    statusBar()->setAccessibleName(JobSpaceText::tr(StatusBarName));
    menuBar()->setAccessibleName(JobSpaceText::tr(MenuBarName));
    m_popupListView->setAccessibleName(JobSpaceText::tr(ListName));
    m_popupQueue->setAccessibleName(JobSpaceText::tr(QueueCaption));
}

void TFormJobSpace::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // The language changed during the run: the window speaks the new one,
    // with its columns and folder pane widened where the new texts need it.
    retranslate();
    fitDesignedWidths();
    for (int column : {JobListModel::ColStartTime, JobListModel::ColNextTime, JobListModel::ColEndTime})
        if (m_columnWidths[column] > 0)
            m_columnWidths[column] = qMax(m_columnWidths[column], m_dateWidth);
    if (m_columnWidths[JobListModel::ColStatus] > 0)
        m_columnWidths[JobListModel::ColStatus] = qMax(m_columnWidths[JobListModel::ColStatus], m_statusWidth);
    if (m_settingsBinding->panelLeftWidth() < m_folderWidth)
        m_settingsBinding->setPanelLeftWidth(m_folderWidth);
    RefreshView();
}

// ---- views ------------------------------------------------------------------

void TFormJobSpace::ShowStatus(const QString &text)
{
    // Line breaks are flattened first, since the label would otherwise grow to several lines and
    // push the views up.
    m_statusLabel->setText(statusLine(text));
    // A screen reader hears the line's text as well as its name.
    m_statusLabel->setAccessibleDescription(m_statusLabel->text());
    // The status line follows every step of a call; so does the hang-up command.
    scheduleActionUpdate();
}

void TFormJobSpace::ShowConsole(const QStringList &lines)
{
    // The console follows the log of the job it showed; another job's log shows anew.
    TJobItem *item = SelectedItem();
    const bool sameJob = item && m_consoleItem.get() == item;
    m_consoleItem.reset(item);
    m_console->showLog(lines, sameJob);
}

// Forgetting the job as well makes the next log count as another job's, so it is set whole and
// shown from its end.
void TFormJobSpace::clearConsole()
{
    m_console->clear();
    m_consoleItem.reset(nullptr);
}

// Null when no row is selected. The commands start from this pointer, so they act on the job
// behind the visible selection and not on a remembered row.
TJobItem *TFormJobSpace::SelectedItem() const
{
    // Selecting a row yields one index for each visible column, all with the same row number, so
    // the first is enough.
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : m_model->item(rows.first().row());
}

TFormJobSpace::Folder TFormJobSpace::currentFolder() const
{
    return folderOf(m_tree->currentItem());
}

TFormJobSpace::Folder TFormJobSpace::folderOf(const QTreeWidgetItem *node) const
{
    // A folder is known by its node: its caption is in the language of the run.
    if (!node)
        return Folder::None;
    if (node == m_outboxNode)
        return Folder::Outbox;
    if (node == m_sentNode)
        return Folder::Sent;
    if (node == m_queueNode)
        return Folder::Queue;
    if (node == m_rootNode)
        return Folder::Root;
    return Folder::None;
}

// The reverse of folderOf; Folder::None has no node and gives null.
QTreeWidgetItem *TFormJobSpace::folderNode(Folder folder) const
{
    switch (folder) {
    case Folder::Root: return m_rootNode;
    case Folder::Outbox: return m_outboxNode;
    case Folder::Sent: return m_sentNode;
    case Folder::Queue: return m_queueNode;
    default: return nullptr;
    }
}

// Making the node current triggers the refresh through the tree's signal. Nothing happens if the
// folder is already shown or has no node.
void TFormJobSpace::selectFolder(Folder folder)
{
    if (QTreeWidgetItem *node = folderNode(folder))
        m_tree->setCurrentItem(node);
}

// The outbox counts only its started jobs, the other two folders everything they hold. With three
// jobs of which one is stopped and two are started, the outbox shows 2. The root counts as 0.
int TFormJobSpace::FolderCount(Folder folder) const
{
    switch (folder) {
    case Folder::Outbox: return m_ctx.OutboxJobs.StartedCount();
    case Folder::Sent: return m_ctx.SentJobs.Count();
    case Folder::Queue: return m_ctx.SendQueue.Count();
    default: return 0;
    }
}

// Brings the view in line with m_columnWidths, which is the master copy. Code that changes a width
// there has to call this afterwards.
void TFormJobSpace::applyColumnWidths()
{
    // A column of width 0 is left out of the view, so that it is out of
    // sight for screen readers too; the others take their widths.
    QSet<int> hidden;
    for (int column = 0; column < m_columnWidths.size(); ++column)
        if (m_columnWidths[column] == 0)
            hidden.insert(column);
    // Hiding or resizing columns makes the header report new section sizes. The flag keeps the
    // handler in createViews from storing those in m_columnWidths as if the operator had dragged
    // them; it has to be set before the hidden columns change.
    m_applyingWidths = true;
    m_shownColumns->setHiddenColumns(hidden);
    QHeaderView *header = m_list->header();
    for (int section = 0; section < header->count(); ++section) {
        // Sections are looked up by the model's column number, since their positions have just
        // shifted with the hidden columns.
        const QVariant column = m_shownColumns->headerData(section, Qt::Horizontal, JobListModel::ColumnRole);
        if (!column.isValid() || column.toInt() < 0 || column.toInt() >= m_columnWidths.size())
            continue;
        if (header->sectionSize(section) != m_columnWidths[column.toInt()])
            header->resizeSection(section, m_columnWidths[column.toInt()]);
    }
    m_applyingWidths = false;
}

void TFormJobSpace::fitDesignedWidths()
{
    // Wide enough for the texts of the run's language: the date-time, the
    // longest status name, and the columns' captions.
    const QFontMetrics fm(m_list->font());
    const int padding = 2 * (m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1) + 8;
    const auto widest = [](const QFontMetrics &metrics, const QStringList &texts) {
        int width = 0;
        for (const QString &text : texts)
            width = qMax(width, metrics.horizontalAdvance(text));
        return width;
    };
    m_dateWidth = qMax(DesignedDateWidth,
                       widest(fm, {DateTimeText(toTDateTime(WidestDateTime)),
                                   JobListModel::columnCaption(JobListModel::ColStartTime),
                                   JobListModel::columnCaption(JobListModel::ColNextTime)})
                           + padding);
    m_statusWidth = qMax(DesignedNumberWidth,
                         widest(fm, {JobStatusNames(jsStart), JobStatusNames(jsPause), JobStatusNames(jsStop),
                                     JobListModel::columnCaption(JobListModel::ColStatus)})
                             + padding);
    // The folder pane shows its captions and their counts whole.
    const QFontMetrics treeFm(m_tree->font());
    const QString count = u' ' + FolderTree::countText(WidestFolderCount);
    const int captionWidth = widest(treeFm, {JobSpaceText::tr(OutboxCaption) + count, JobSpaceText::tr(SentCaption) + count,
                                             JobSpaceText::tr(QueueCaption) + count});
    const int folderWidth =
        2 * TreeIndent + m_tree->iconSize().width() + captionWidth + 2 * m_tree->frameWidth() + padding;
    m_folderWidth = qMax(DesignedLeftWidth, folderWidth);
}

// The first width goes to ColNextTime and each further one to the next column number; columns
// before it keep theirs. The list must not hold more widths than there are columns from there on.
// As each refresh passes here, widths dragged in these columns last until the next refresh.
void TFormJobSpace::applyFolderColumns(std::initializer_list<int> widths)
{
    int column = JobListModel::ColNextTime;
    for (int width : widths)
        m_columnWidths[column++] = qMax(0, width);
    applyColumnWidths();
}

void TFormJobSpace::RefreshView()
{
    // With no current node the outbox is chosen. The signal runs this method once inside the call,
    // and the outer run then finds the folder already shown and keeps the row selected.
    if (!m_tree->currentItem())
        m_tree->setCurrentItem(m_outboxNode); // refreshes once more, nested
    // The selected job stays selected, wherever the refresh puts its row. A
    // job that has left the folder leaves nothing selected: no command may
    // act on a job the operator did not choose. A folder newly shown, or
    // one that had no rows, selects its first row.
    const Folder folder = currentFolder();
    // The old folder, selection and row count are all read before the rebuild, which replaces the
    // rows they refer to.
    const bool sameFolder = folder == m_shownFolder;
    TJobItem *selected = sameFolder ? SelectedItem() : nullptr;
    // True for a folder newly shown or one that was empty until now; only then may a row be
    // selected that the operator did not choose.
    const bool firstRow = !sameFolder || m_model->rowCount() == 0;
    m_shownFolder = folder;
    const TJob *list = nullptr;
    switch (folder) {
    case Folder::Outbox:
        list = &m_ctx.OutboxJobs;
        // Columns of width 0 disappear, so each folder shows only what applies to it; here the
        // next call time is shown and the column after it is left out.
        applyFolderColumns({m_dateWidth, 0, m_statusWidth, DesignedNumberWidth, 0});
        m_listPopup = m_popupListView;
        break;
    case Folder::Sent:
        list = &m_ctx.SentJobs;
        applyFolderColumns({0, m_dateWidth, m_statusWidth, DesignedNumberWidth, DesignedNumberWidth});
        m_listPopup = m_popupListView;
        break;
    case Folder::Queue:
        list = &m_ctx.SendQueue;
        applyFolderColumns({0, 0, m_statusWidth, DesignedNumberWidth, 0});
        m_listPopup = m_popupQueue;
        break;
    default:
        // The root shows no jobs, so no command can reach a job through it.
        m_listPopup = nullptr;
        break;
    }
    // The root passes null, which stands for no list.
    m_model->rebuild(list);
    int row = -1;
    // The job is looked up by its pointer, because its row may have moved. If it has left this
    // list there is no row to select, and the branch for the first row is not taken either.
    if (selected && list)
        row = list->IndexOf(selected);
    else if (!selected && firstRow && m_model->rowCount() > 0)
        row = 0;
    // The selection change calls ListViewChange, which fills the console with the job's log.
    if (row >= 0)
        m_list->selectionModel()->setCurrentIndex(m_shownColumns->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A selection that vanishes with a rebuilt model need not be reported by a signal, so the old
    // job's log is removed here.
    if (!SelectedItem())
        clearConsole();
    m_tree->refreshCounts();
    scheduleActionUpdate();
}

void TFormJobSpace::TreeViewChange()
{
    RefreshView();
}

void TFormJobSpace::ListViewChange()
{
    if (TJobItem *item = SelectedItem())
        ShowConsole(m_ctx.LiveLog(*item));
    else
        clearConsole();
    scheduleActionUpdate();
}

void TFormJobSpace::TreeViewMouseMove(QTreeWidgetItem *node)
{
    QString text;
    switch (folderOf(node)) {
    case Folder::Outbox: text = JobSpaceText::tr(OutboxDescription); break;
    case Folder::Sent: text = JobSpaceText::tr(SentDescription); break;
    case Folder::Queue: text = JobSpaceText::tr(QueueDescription); break;
    default: break;
    }
    ShowStatus(text);
}

// Shows the summary of the job under the pointer. It returns true in both cases, so the view does
// not go on to show a tool tip of its own.
bool TFormJobSpace::ListViewHint(QEvent *event)
{
    auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = m_list->indexAt(help->pos());
    TJobItem *item = index.isValid() ? m_model->item(index.row()) : nullptr;
    if (!item) {
        QToolTip::hideText();
        return true;
    }
    // The hint stays while the pointer keeps near where it showed, however long.
    const QRect reach(help->pos() - QPoint(HintReach, HintReach), QSize(2 * HintReach, 2 * HintReach));
    // The rectangle reaches 10 pixels around the pointer: for a position of (50, 30) it starts at
    // (40, 20) and is 20 wide and high. The summary's CR LF pairs become plain line feeds for
    // display.
    QToolTip::showText(help->globalPos(), item->SummaryText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                       m_list->viewport(), reach, INT_MAX);
    return true;
}

// The root has no pop-up menu, so a right click there does nothing.
void TFormJobSpace::showListPopup(const QPoint &pos)
{
    if (!m_listPopup)
        return;
    updateActions();
    m_listPopup->popup(m_list->viewport()->mapToGlobal(pos));
}

// ---- enabling -----------------------------------------------------------------

void TFormJobSpace::scheduleActionUpdate()
{
    // Many changes in a row lead to one update: the first starts the timer and the rest return
    // here until it has run.
    if (m_actionUpdatePending)
        return;
    m_actionUpdatePending = true;
    // Runs once control is back in the event loop, when the change that asked for it is complete.
    // With the window as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_actionUpdatePending = false;
        updateActions();
    });
}

bool TFormJobSpace::jobStatusUpdate(TJobStatus status) const
{
    // A queue copy's status is the dispatcher's: no status command reaches it.
    const TJobItem *item = SelectedItem();
    const Folder folder = currentFolder();
    if (!item || folder == Folder::Queue || folder == Folder::Root)
        return false;
    return JobRules::canSetStatus(*item, status);
}

void TFormJobSpace::updateActions()
{
    const bool selected = SelectedItem() != nullptr;
    const Folder folder = currentFolder();
    const bool jobRow = selected && (folder == Folder::Outbox || folder == Folder::Sent);
    const auto enable = [this](const char *name, bool on) { action(QString::fromLatin1(name))->setEnabled(on); };
    enable("ActionJobEdit", jobRow);
    enable("ActionJobDelete", jobRow);
    enable("ActionJobCopy", jobRow);
    enable("ActionJobStart", jobStatusUpdate(jsStart));
    enable("ActionJobStop", jobStatusUpdate(jsStop));
    enable("ActionJobPause", jobStatusUpdate(jsPause));
    enable("ActionQueueDelete", selected && folder == Folder::Queue);
    enable("ActionJobPaste", m_clipboardItem != nullptr);
    enable("ActionCancelCall", m_engine.IsCalling());
    enable("ActionSelectAll", false);
    enable("ActionJobToOutbox", selected && folder == Folder::Sent);
    enable("ActionJobToSent", selected && folder == Folder::Outbox);
    enable("ActionJobToQueue", jobRow);
}

// ---- showing, closing, settings ----------------------------------------------------

void TFormJobSpace::ActionFormShowExecute()
{
    // Only the minimized flag is cleared, so a window that was maximized before comes back
    // maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TFormJobSpace::setVisible(bool visible)
{
    const bool showing = visible && isHidden();
    QString error;
    bool restored = true;
    if (showing && m_storage)
        restored = m_storage->restore(&error);
    QMainWindow::setVisible(visible);
    if (!showing)
        return;
    m_settingsBinding->applyPaneSizes();
    m_tree->expandAll();
    if (!restored)
        MessageBox::error(this, error);
}

void TFormJobSpace::closeEvent(QCloseEvent *event)
{
    // The window is never closed for good: the program lives on without it.
    event->ignore();
    // In this mode the window stays on the task bar and nothing is saved; the layout is stored on
    // the other path and at destruction.
    if (m_closeMinimizes) {
        showMinimized();
        return;
    }
    // Saved before hiding, while the splitters can still be asked for their live sizes.
    if (m_storage)
        m_storage->save();
    hide();
}

// ---- events: hints, the drag of a row (see jobspacedrag.cpp) ----------------------

bool TFormJobSpace::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == menuBar() && event->type() == QEvent::ChildPolished) {
        auto *menu = qobject_cast<QMenu *>(static_cast<QChildEvent *>(event)->child());
        if (menu && menu->title().isEmpty() && menu->accessibleName().isEmpty())
            menu->setAccessibleName(JobSpaceText::tr(MoreMenusName));
        return false;
    }
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::ToolTip)
            return ListViewHint(event);
        return listDragEvent(event);
    }
    if (watched == m_list && m_dragging && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        endDrag(false, {});
        return true;
    }
    if (watched == m_list && m_dragging && event->type() == QEvent::FocusOut)
        endDrag(false, {});
    return QMainWindow::eventFilter(watched, event);
}
