/*
 * Puts the job window through refreshes, commands, drags, language changes and layout storage, and
 * compares the result with what the operator would see and what the job lists then hold. A typical
 * test fills the lists of a local WindowRig, refreshes the window, acts by a command, key, drag or
 * scheduler tick, and reads back rows, console, boxes or the jobs themselves. The rig's context is
 * the state they share: a job moves between outbox and sent list, while the queue holds copies
 * that point back to their job. The clock stands still for the whole run, so time stamps can be
 * compared as text. Language and clock are global to the process and are put back after use.
 */
#include "versiondialog.h"
#include "windowfixture.h"

#include "filedialog.h"
#include "heartbeatlist.h"
#include "heartbeats.h"
#include "jobservice.h"
#include "images.h"
#include "jobfile.h"
#include "jobjournal.h"
#include "language.h"
#include "messagebox.h"
#include "settings.h"
#include "textcodec.h"

#include <QAccessible>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include <QScopeGuard>

using Folder = TFormJobSpace::Folder;

namespace {
// The expected texts are spelled out here instead of being taken from the program, so a change of
// wording there shows up as a failure. This one is read from a message box; the three below are
// log messages of a job.
const QString DeleteRefused = QStringLiteral("キューの中に関連するジョブアイテムが存在するため削除できません。");
const QString QueueDeleted = QStringLiteral("連絡者の操作により、キューから削除しました");
const QString Queued = QStringLiteral("送信キューに追加しました");
const QString QueueRefused = QStringLiteral("ジョブが残っている為、キューに追加できませんでした。");

// Puts a Quorlin.ini with exactly these bytes into `dir`, so that a Settings opened on that folder
// finds a layout from an earlier run. It has to be called before Settings::open. A failed check
// returns from this helper only: the calling test goes on, though it is already marked as failed.
void writeSettingsFile(const QString &dir, const QByteArray &bytes)
{
    // The file is closed, and so flushed, when this local goes at the end of the function; the
    // caller may read it straight away.
    QFile ini(QDir(dir).filePath("Quorlin.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    QCOMPARE(ini.write(bytes), bytes.size());
}

// The last log line's message, without its time stamp.
QString lastLogMessage(const TJobItem *job)
{
    // An empty log gives an empty string, which the drag tests use as their expected value for
    // "nothing was logged".
    if (job->Log.isEmpty())
        return {};
    const QString line = job->Log.last().toString();
    // The stamp's length depends on the time (at midnight it is the date alone), so it is measured
    // on the current clock rather than assumed. That works because the clock stands still: the
    // line was stamped with the same time. A stamp of 10 characters, for example, makes the
    // message start at index 11, after the space.
    return line.mid(DateTimeText(Now()).size() + 1);
}
} // namespace

// Qt Test runs the private slots in the order they are declared here, with initTestCase first and
// cleanupTestCase last. A slot whose name ends in _data fills the table for the slot of the same
// name without it, which then runs once per row and reads its values with QFETCH. Tests keep their
// jobs and windows in locals, so a row does not inherit the lists of the one before.
class TestJobSpace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void heartbeatMonitorsAreListed();

    // The views
    void refreshKeepsTheSelectedJob_data();
    void refreshKeepsTheSelectedJob();
    void timerRefreshKeepsTheSelectedJob();
    void selectedJobThatLeftSelectsNothing_data();
    void selectedJobThatLeftSelectsNothing();
    void consoleFollowsTheLog();
    void folderCounts();
    void folderColumns_data();
    void folderColumns();
    void rowImagesAndResults_data();
    void rowImagesAndResults();
    void folderDescriptions();
    void jobHints();
    void commentControlsAreNotShown();
    void writeLogFollowsSelection();
    void pictures();
    void accessibleNames();
    void listPopupIsInTheAccessibilityTree();
    void hiddenColumnsAreOutOfSightForScreenReaders_data();
    void hiddenColumnsAreOutOfSightForScreenReaders();

    // The language
    void speaksEnglish();
    void followsALanguageChange();
    void foldersAreKnownByTheirNodes_data();
    void foldersAreKnownByTheirNodes();

    // The commands
    void actionEnabling_data();
    void actionEnabling();
    void statusCommands_data();
    void statusCommands();
    void addDeletesCancelledItem();
    void okThatCannotBeStoredOpensTheDialogAgain();
    void addCleanupFollowsTheItem();
    void editIsReadOnlyOutsideOutbox();
    void deleteRefusedWhileQueued();
    void queueDeleteOfWaitingCopy();
    void copyAndPaste();
    void dragTargets_data();
    void dragTargets();
    void dragKeepsTheHeldRow_data();
    void dragKeepsTheHeldRow();
    void dropsByKeyboard();
    void logSave_data();
    void logSave();
    void openAndSave();
    void fileDialogAsksItsOwnQuestions();
    void otherCommands();
    void shortcuts_data();
    void shortcuts();

    // Showing, closing, layout
    void closeHidesAndSavesLayout();
    void closeMinimizesWithoutTray();
    void toolBarHiddenAcrossRestart();
    void damagedLayoutIsReported();

private:
    // The time the program's clock gives during the tests. It is set once in initTestCase; the
    // tests only read it, to build expected stamps or to place a job's next call relative to it.
    TDateTime m_now = 0;
};

void TestJobSpace::initTestCase()
{
    // A time that is not midnight, so that stamps carry a time of day as well as the date.
    m_now = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0)));
    // The clock function holds a pointer to this test object and reads m_now at each call, so it
    // has to be taken out again before the object goes; cleanupTestCase does that.
    setClock([this] { return m_now; });
}

void TestJobSpace::cleanupTestCase()
{
    // An empty function takes the place of the one that refers to this object.
    setClock({});
}

// ---- the views ------------------------------------------------------------------

void TestJobSpace::refreshKeepsTheSelectedJob_data()
{
    // The cause is either the object name of an action, which the test triggers as it stands, or
    // one of the words "posted", "tick" and "folder", which the test handles in branches of their
    // own. A new row with an action's name needs no further code.
    QTest::addColumn<QString>("cause");
    QTest::newRow("F5") << "ActionUpdate";
    QTest::newRow("posted refresh") << "posted";
    QTest::newRow("command") << "ActionJobStart";
    QTest::newRow("scheduler tick") << "tick";
    QTest::newRow("another folder and back") << "folder";
}

// Selects the last of three jobs, makes the list refresh in the way the row names, and checks that
// the same job is still selected and that its log is still in the console. The job is compared,
// not the row number, because a refresh may move it.
void TestJobSpace::refreshKeepsTheSelectedJob()
{
    QFETCH(QString, cause);
    WindowRig r;
    // A carries a result from the start, which is what makes a scheduler tick move it to the sent
    // list. B and C have none and are stopped, so they stay where they are.
    TJobItem *moved = r.addJob(r.ctx.OutboxJobs, "A", jsPause, jeReceiver);
    r.addJob(r.ctx.OutboxJobs, "B", jsStop);
    r.addJob(r.ctx.OutboxJobs, "C", jsStop);
    r.window.RefreshView();
    // A folder shown with rows selects its first.
    QCOMPARE(r.rows(), QStringList({"A", "B", "C"}));
    QCOMPARE(r.selectedRow(), 0);
    QCOMPARE(r.console()->toPlainText(), "A log");

    r.selectRow(2);
    QCOMPARE(r.console()->toPlainText(), "C log");
    if (cause == "folder") {
        r.window.selectFolder(Folder::Sent);
        r.window.selectFolder(Folder::Outbox);
        QCOMPARE(r.selectedRow(), 0); // a folder newly shown starts at its first row
        return;
    }
    if (cause == "posted") {
        // The refresh is only posted here; it takes place once the event loop runs, which the wait
        // allows for.
        r.ctx.PostRefreshView();
        QTest::qWait(50);
    } else if (cause == "tick") {
        // A leaves the folder: C's row moves up, and C stays selected.
        r.scheduler.JobTimerTimer();
        // Makes sure that the tick really changed the list; otherwise the check of the selection
        // below would prove nothing for this row.
        QCOMPARE(moved->Job(), &r.ctx.SentJobs);
    } else {
        r.trigger(qPrintable(cause));
    }
    // C is in row 1 after the tick (B, C) and in row 2 after the other causes (A, B, C). Looking
    // up the comment of whichever row is selected covers both.
    QCOMPARE(r.cell(r.selectedRow(), JobListModel::ColComment), "C");
    QCOMPARE(r.console()->toPlainText(), "C log");

    // An empty folder leaves the console empty.
    r.window.selectFolder(Folder::Queue);
    // None of the causes puts a copy in the queue: a started C would need a tick to get there, and
    // the row with the tick leaves C stopped.
    QCOMPARE(r.model()->rowCount(), 0);
    QCOMPARE(r.console()->toPlainText(), QString());
}

// The counterpart of the tick row above with the timer itself running: the move and the refresh
// come out of the event loop, not out of a direct call. The folder shown is the one that receives
// the job, so the list grows under the selection instead of shrinking.
void TestJobSpace::timerRefreshKeepsTheSelectedJob()
{
    WindowRig r;
    r.addJob(r.ctx.SentJobs, "S1");
    r.addJob(r.ctx.SentJobs, "S2");
    // Started but already timed out: the first tick takes it as finished and moves it to the sent
    // list.
    TJobItem *done = r.addJob(r.ctx.OutboxJobs, "D", jsStart, jeTimeout);
    r.window.selectFolder(Folder::Sent);
    r.selectRow(1);
    r.scheduler.JobTimer().start();
    QTRY_COMPARE(done->Job(), &r.ctx.SentJobs);
    // Stops the timer before the checks, so that no further tick falls between them.
    r.scheduler.stop();
    // The arriving job is added at the end, so the selected S2 keeps row 1.
    QCOMPARE(r.rows(), QStringList({"S1", "S2", "D"}));
    QCOMPARE(r.selectedRow(), 1);
    QCOMPARE(r.console()->toPlainText(), "S2 log");
}

void TestJobSpace::selectedJobThatLeftSelectsNothing_data()
{
    QTest::addColumn<bool>("fromPopup");
    QTest::newRow("shortcut") << false;
    QTest::newRow("pop-up menu opened before the refresh") << true;
}

// Two ticks take away x1 and then x3, the selected job. After the first, the selection has to
// follow x3 from row 2 to row 1; after the second it has to become empty, not slide to x2. A
// delete is then tried by shortcut or from a menu that is still open, and x2 has to survive it.
void TestJobSpace::selectedJobThatLeftSelectsNothing()
{
    // The operator has chosen x3; x1 comes due and moves on, then x3 does:
    // no command may act on x2, which nobody chose.
    QFETCH(bool, fromPopup);
    WindowRig r;
    TJobItem *x1 = r.addJob(r.ctx.OutboxJobs, "x1", jsStart, jeTimeout);
    TJobItem *x2 = r.addJob(r.ctx.OutboxJobs, "x2");
    TJobItem *x3 = r.addJob(r.ctx.OutboxJobs, "x3");
    r.window.RefreshView();
    QVERIFY(r.show());
    r.selectRow(2);
    QMenu *popup = r.window.findChild<QMenu *>(QStringLiteral("PopupMenuListView"));
    QVERIFY(popup);
    if (fromPopup) {
        // Emitting the signal stands in for a right click. Its position is in viewport
        // coordinates, as visualRect gives them. The menu stays open while the scheduler ticks
        // below, which is the situation under test.
        emit r.list()->customContextMenuRequested(r.list()->visualRect(r.model()->index(2, 0)).center());
        QTRY_VERIFY(popup->isVisible());
    }
    r.scheduler.JobTimerTimer();
    QCOMPARE(x1->Job(), &r.ctx.SentJobs);
    // The list is now x2, x3, so the selection has moved from row 2 to row 1 together with its
    // job.
    QCOMPARE(r.window.SelectedItem(), x3);
    if (fromPopup) {
        // The menu acts on the job it was opened on, wherever its row went.
        popup->actions().at(0)->trigger(); // 開始
        // x2 is checked as well, since it now has the place next to the one the menu was opened
        // on; a command that went by an old row number could hit the wrong job.
        QCOMPARE(int(x3->Status), int(jsStart));
        QCOMPARE(int(x2->Status), int(jsStop));
        popup->close();
        // Opened again on row 1, where x3 is now, so that the menu is on screen once more when x3
        // leaves the list.
        emit r.list()->customContextMenuRequested(r.list()->visualRect(r.model()->index(1, 0)).center());
        QTRY_VERIFY(popup->isVisible());
    }

    x3->ExitCode = jeCaller; // x3 finishes: the next tick moves it to 送信済み
    r.scheduler.JobTimerTimer();
    QCOMPARE(x3->Job(), &r.ctx.SentJobs);
    QCOMPARE(r.rows(), QStringList({"x2"}));
    // -1 stands for no selected row. The one row left is deliberately not selected, because the
    // next command would act on it.
    QCOMPARE(r.selectedRow(), -1);
    QCOMPARE(r.console()->toPlainText(), QString());
    if (fromPopup) {
        // The menu was opened for a job that has since left, so its delete command must find
        // nothing to act on.
        for (QAction *a : popup->actions())
            if (a->objectName() == "ActionJobDelete")
                a->trigger();
        popup->close();
    } else {
        r.window.activateWindow();
        // A shortcut reaches its action only in the active window, so the key is sent once the
        // window system has confirmed the activation. Without that, x2 would survive simply
        // because the key went nowhere.
        QVERIFY(QTest::qWaitForWindowActive(&r.window));
        r.list()->setFocus();
        QTest::keySequence(&r.window, QKeySequence(Qt::CTRL | Qt::Key_D));
    }
    QCOMPARE(r.rows(), QStringList({"x2"}));
    QCOMPARE(x2->Job(), &r.ctx.OutboxJobs);
}

// Checks the console's scroll position in three situations: it stays at the end while lines come
// in, it stays put once the operator has scrolled up, and it goes to the newest line when another
// job is selected.
void TestJobSpace::consoleFollowsTheLog()
{
    WindowRig r;
    TJobItem *job = r.addJob(r.ctx.OutboxJobs, "long");
    TJobItem *other = r.addJob(r.ctx.OutboxJobs, "other");
    // Appended to the log directly, not by WriteLog, so that this job has a long history before
    // the window shows it.
    for (int i = 0; i < 200; ++i)
        other->Log.append(AnsiString(QStringLiteral("other %1").arg(i)));
    r.window.RefreshView();
    QVERIFY(r.show());
    QScrollBar *bar = r.console()->verticalScrollBar();

    // At the end, it stays at the end as lines come, by refreshes too.
    for (int i = 0; i < 100; ++i) {
        r.ctx.WriteLog(job, QStringLiteral("line %1").arg(i));
        if (i % 10 == 0)
            r.window.RefreshView();
    }
    // Needed for the next comparison to mean something: if all the text fitted into the view,
    // value and maximum would both be 0 and would match without any scrolling.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(r.console()->toPlainText().endsWith(" line 99"));

    // Scrolled up by the operator, it stays where it is, and a selection in it stays.
    QTextCursor cursor = r.console()->textCursor();
    // Selects the seven characters from position 5 to position 12; they lie in the first lines,
    // which later lines do not touch.
    cursor.setPosition(5);
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    r.console()->setTextCursor(cursor);
    // Set after the cursor, because placing a cursor can scroll the view by itself.
    bar->setValue(10);
    const QString selected = r.console()->textCursor().selectedText();
    r.ctx.WriteLog(job, QStringLiteral("line 100"));
    r.window.RefreshView();
    QCOMPARE(bar->value(), 10);
    QCOMPARE(r.console()->textCursor().selectedText(), selected);
    QVERIFY(r.console()->toPlainText().endsWith(" line 100"));

    // Another job's log shows its newest lines.
    r.selectRow(1);
    QVERIFY(r.console()->toPlainText().endsWith("other 199"));
    QCOMPARE(bar->value(), bar->maximum());
}

// Checks the number beside each folder in three forms: as FolderCount returns it, as a screen
// reader reads it, and as pixels on the screen.
void TestJobSpace::folderCounts()
{
    WindowRig r;
    // Jobs 0 and 1 are started, 2 is paused, 3 and 4 are stopped. The outbox counts started jobs
    // only, so five jobs give a count of 2.
    for (int i = 0; i < 5; ++i)
        r.addJob(r.ctx.OutboxJobs, QString::number(i), i < 2 ? jsStart : i == 2 ? jsPause : jsStop);
    r.ctx.SendQueue.Enqueue(r.ctx.OutboxJobs.Items(0));
    r.window.RefreshView();
    QVERIFY(r.show());

    QCOMPARE(r.window.FolderCount(Folder::Outbox), 2);
    QCOMPARE(r.window.FolderCount(Folder::Sent), 0);
    QCOMPARE(r.window.FolderCount(Folder::Queue), 1);
    QCOMPARE(r.window.FolderCount(Folder::Root), 0);

    // What a screen reader reads, and what is drawn in blue beside each folder.
    FolderTree *tree = r.tree();
    // One picture of the whole tree serves all folders. Each folder is then looked up in it by the
    // rectangle of its row.
    const QImage image = tree->viewport()->grab().toImage();
    // Counts the pixels of a folder's row that are strongly blue with little red and green. The
    // sent folder, which has no count, has to give 0, so the test also makes sure that nothing
    // else in a row is taken for a count.
    const auto bluePixels = [&](QTreeWidgetItem *node) {
        const QRect row = tree->visualItemRect(node);
        int n = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison is added as 0 or 1.
                n += c.blue() > 180 && c.red() < 90 && c.green() < 90;
            }
        return n;
    };
    const struct { Folder folder; QString name; bool drawn; } expected[] = {
        {Folder::Outbox, "送信トレイ (2)", true},
        {Folder::Sent, "送信済み", false},
        {Folder::Queue, "送信キュー (1)", true},
    };
    for (const auto &e : expected) {
        QTreeWidgetItem *node = r.window.folderNode(e.folder);
        QCOMPARE(node->data(0, Qt::AccessibleTextRole).toString(), e.name);
        QCOMPARE(bluePixels(node) > 0, e.drawn);
    }
    QCOMPARE(FolderTree::countText(2), "(2)");
    QCOMPARE(FolderTree::countText(0), QString());

    // A started job raises the count at the next refresh.
    r.selectRow(2);
    // Row 2 is the paused job. Starting it makes three started jobs, hence (3).
    r.trigger("ActionJobStart");
    QCOMPARE(r.window.folderNode(Folder::Outbox)->data(0, Qt::AccessibleTextRole).toString(), "送信トレイ (3)");
}

// Lists the columns a folder hides rather than those it shows, so that a column added to the model
// is expected in every folder until it is named here. The test for screen readers further down
// uses the same table.
void TestJobSpace::folderColumns_data()
{
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<QList<int>>("hidden");
    QTest::newRow("送信トレイ") << Folder::Outbox << QList<int>{JobListModel::ColEndTime, JobListModel::ColExitCode};
    QTest::newRow("送信済み") << Folder::Sent << QList<int>{JobListModel::ColNextTime};
    QTest::newRow("送信キュー") << Folder::Queue
                             << QList<int>{JobListModel::ColNextTime, JobListModel::ColEndTime, JobListModel::ColExitCode};
}

// Goes through all three folders before the one under test, then checks which columns are shown,
// how wide they are and what their captions say. Sections of the view number the shown columns
// only, so a section has to be translated into a model column before the two are compared.
void TestJobSpace::folderColumns()
{
    QFETCH(Folder, folder);
    QFETCH(QList<int>, hidden);
    WindowRig r;
    QHeaderView *header = r.list()->header();
    // The operator's width of a first column survives every folder change.
    header->resizeSection(1, 77);
    QCOMPARE(r.shownColumns().value(1), int(JobListModel::ColNumbers));
    for (Folder f : {Folder::Queue, Folder::Sent, Folder::Outbox, folder})
        r.window.selectFolder(f);
    QList<int> shown;
    for (int c = 0; c < JobListModel::ColumnCount; ++c)
        if (!hidden.contains(c))
            shown << c;
    QCOMPARE(r.shownColumns(), shown);
    QCOMPARE(r.columnWidth(JobListModel::ColNumbers), 77);
    // The shown time columns and the status are as designed, or wider where
    // the font needs it to show their texts whole.
    const QFontMetrics fm(r.list()->font());
    // A date with two digits in month, day and hour gives the longest text a time column has to
    // hold. The limit is measured in the list's own font, so the test does not depend on the fonts
    // of the machine.
    const int dateText = fm.horizontalAdvance(DateTimeText(toTDateTime(QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)))));
    for (int c : {int(JobListModel::ColStartTime), int(JobListModel::ColNextTime), int(JobListModel::ColEndTime)})
        if (!hidden.contains(c))
            QVERIFY(r.columnWidth(c) >= qMax(130, dateText));
    QVERIFY(r.columnWidth(JobListModel::ColStatus) >= qMax(50, fm.horizontalAdvance("一時停止")));
    QCOMPARE(r.columnWidth(JobListModel::ColCallCount), 50);
    // Each cell shows under its own column's caption.
    for (int section = 0; section < shown.size(); ++section)
        QCOMPARE(r.model()->headerData(section, Qt::Horizontal).toString(), JobListModel::columnCaption(shown[section]));
}

// A result takes precedence over the status when the picture is chosen. Without a result the
// status gives picture 0, 1 or 2; with one, a started job stopped by the callee gets 3 and a
// paused job that timed out gets 4, whatever their status.
void TestJobSpace::rowImagesAndResults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("image");
    QTest::newRow("started") << int(jsStart) << int(jeNone) << 0;
    QTest::newRow("paused") << int(jsPause) << int(jeNone) << 1;
    QTest::newRow("stopped") << int(jsStop) << int(jeNone) << 2;
    QTest::newRow("stopped by the callee") << int(jsStart) << int(jeReceiver) << 3;
    QTest::newRow("cancelled by the operator") << int(jsStop) << int(jeCaller) << 4;
    QTest::newRow("timed out") << int(jsPause) << int(jeTimeout) << 4;
}

// Fills a sent job with a value for each field the list shows, then reads the cells back as text.
// The sent folder is used because it shows the end time and the result, which the other two hide.
void TestJobSpace::rowImagesAndResults()
{
    QFETCH(int, status);
    QFETCH(int, exitCode);
    QFETCH(int, image);
    WindowRig r;
    TJobItem *job = r.addJob(r.ctx.SentJobs, "J", TJobStatus(status), TJobExitCode(exitCode));
    job->NumberList = {"03-1234", "sim:answer=1;keys=1@2"};
    job->CallCount = 4;
    job->StartTime = m_now;
    job->EndTime = toTDateTime(QDateTime(QDate(2026, 5, 2), QTime(0, 0)));
    r.window.selectFolder(Folder::Sent);

    const QModelIndex first = r.model()->index(0, JobListModel::ColComment);
    const QIcon shown = first.data(Qt::DecorationRole).value<QIcon>();
    // Icons have no comparison of their own, so both are drawn at 16 pixels and the images are
    // compared.
    QCOMPARE(shown.pixmap(16).toImage(), Images::imageListMain(image).pixmap(16).toImage());
    QCOMPARE(first.data(JobListModel::JobItemRole).value<TJobItem *>(), job);
    QCOMPARE(r.cell(0, JobListModel::ColExitCode), QString::number(exitCode));
    QCOMPARE(r.cell(0, JobListModel::ColNumbers), "03-1234,sim:answer=1;keys=1@2");
    QCOMPARE(r.cell(0, JobListModel::ColStartTime), DateTimeText(m_now));
    QCOMPARE(r.cell(0, JobListModel::ColEndTime), "2026/05/02"); // midnight: the date alone
    QCOMPARE(r.cell(0, JobListModel::ColStatus), JobStatusNames(TJobStatus(status)));
    QCOMPARE(r.cell(0, JobListModel::ColCallCount), "4");
}

// Moves the mouse over each folder and reads the description from the status line.
void TestJobSpace::folderDescriptions()
{
    WindowRig r;
    QVERIFY(r.show());
    FolderTree *tree = r.tree();
    const auto moveTo = [&](const QPoint &pos) {
        // The move event is made by hand and sent to the viewport, so the real pointer plays no
        // part. sendEvent returns after the event has been handled, which is why the status line
        // can be read at once.
        QMouseEvent move(QEvent::MouseMove, pos, tree->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &move);
        return r.status()->text();
    };
    const auto over = [&](Folder f) { return moveTo(tree->visualItemRect(r.window.folderNode(f)).center()); };
    QCOMPARE(over(Folder::Outbox),
             "これから送信されるジョブです。次回電話時刻を過ぎると送信キューに、ジョブアイテムを追加します");
    QCOMPARE(over(Folder::Sent), "送信済みのジョブアイテムです");
    QCOMPARE(over(Folder::Queue), "指定時刻になったため実際にコールをしているジョブアイテムです");
    QCOMPARE(over(Folder::Root), QString());
    // Puts a description in the status line first, so that the move to the empty area has
    // something to clear.
    over(Folder::Sent);
    QCOMPARE(moveTo(QPoint(5, tree->viewport()->height() - 3)), QString()); // the empty area
}

// The hint of a row is the summary of its job, and pointing below the last row takes the hint away
// again.
void TestJobSpace::jobHints()
{
    WindowRig r;
    TJobItem *job = r.addJob(r.ctx.OutboxJobs, "ヒント");
    r.window.RefreshView();
    QVERIFY(r.show());
    QWidget *viewport = r.list()->viewport();
    const QPoint onRow = r.list()->visualRect(r.model()->index(0, 0)).center();
    // Sent in place of a pointer that rests on the row, which would need the tool tip's delay to
    // pass.
    QHelpEvent help(QEvent::ToolTip, onRow, viewport->mapToGlobal(onRow));
    QCoreApplication::sendEvent(viewport, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The summary has CR LF line ends while the hint has plain LF, so the expected text is
    // converted before the comparison.
    QCOMPARE(QToolTip::text(), job->SummaryText().replace("\r\n", "\n"));
    QVERIFY(QToolTip::text().contains("コメント: ヒント"));

    const QPoint below(onRow.x(), viewport->height() - 2);
    QHelpEvent away(QEvent::ToolTip, below, viewport->mapToGlobal(below));
    QCoreApplication::sendEvent(viewport, &away);
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestJobSpace::commentControlsAreNotShown()
{
    // A comment that came over HTTP or from an alert: its line breaks and escape sequences are not shown.
    WindowRig r;
    r.addJob(r.ctx.OutboxJobs, "サーバー\r\n室\x1b[2J\t");
    r.window.RefreshView();
    // CR, LF, TAB and the escape character are taken out. The "[2J" that followed the escape
    // character is ordinary text and stays.
    QCOMPARE(r.cell(0, JobListModel::ColComment), "サーバー室[2J");
    QVERIFY(!r.source()->index(0, JobListModel::ColComment).data(Qt::AccessibleTextRole).toString().contains(u'\n'));
}

// A log line goes to the console only if its job is the selected one, but the status line shows
// the message in either case. The refresh selects A, the first row, so the line written for B must
// leave the console alone.
void TestJobSpace::writeLogFollowsSelection()
{
    WindowRig r;
    TJobItem *a = r.addJob(r.ctx.OutboxJobs, "A");
    TJobItem *b = r.addJob(r.ctx.OutboxJobs, "B");
    r.window.RefreshView();
    r.ctx.WriteLog(b, "other");
    QCOMPARE(r.console()->toPlainText(), "A log");
    QCOMPARE(r.status()->text(), "other");
    r.ctx.WriteLog(a, "shown");
    QCOMPARE(r.console()->toPlainText(), "A log\n" + DateTimeText(m_now) + " shown");
    // A key line ends in CR LF: its entry is followed by an empty line, and
    // the status line keeps one line.
    r.ctx.WriteLog(a, "'1'が押されました\r\n");
    // The console shows the entry's own line break as one extra line end, while the status line
    // has it removed.
    QVERIFY(r.console()->toPlainText().endsWith(" '1'が押されました\n"));
    QCOMPARE(r.status()->text(), "'1'が押されました");
}

// Checks that the program's pictures can be drawn: an icon that was not found is no error in Qt,
// it simply gives an empty pixmap.
void TestJobSpace::pictures()
{
    QVERIFY(!Images::appIcon().pixmap(64).isNull());
    QCOMPARE(Images::AppIconPath, ":/icons/quorlin.svg");
    for (int i = 0; i < Images::Count; ++i)
        QVERIFY2(!Images::imageListMain(i).pixmap(16).isNull(), qPrintable(QString::number(i)));
    // Every action that has a picture can draw it, with or without an icon theme.
    WindowRig r;
    for (QAction *a : r.window.findChildren<QAction *>())
        if (!a->objectName().isEmpty() && !a->icon().isNull())
            QVERIFY2(!a->icon().pixmap(16).isNull(), qPrintable(a->objectName()));
    QVERIFY(!r.action("ActionJobStart")->icon().isNull());
    QVERIFY(!r.window.windowIcon().isNull());
}

// Goes over the actions, widgets, folder nodes and rows of the window and demands a name for each
// that a screen reader can speak.
void TestJobSpace::accessibleNames()
{
    WindowRig r;
    TJobItem *nameless = r.addJob(r.ctx.OutboxJobs, QString(), jsStart);
    Q_UNUSED(nameless);
    r.window.RefreshView();
    QVERIFY(r.show());

    for (QAction *a : r.window.findChildren<QAction *>()) {
        if (a->isSeparator() || a->objectName().isEmpty())
            continue;
        QVERIFY2(!a->text().isEmpty(), qPrintable(a->objectName()));
    }
    // Every part that takes the focus or a click says what it is.
    for (QWidget *w : r.window.findChildren<QWidget *>()) {
        // Widgets that take no focus still count if they can be clicked or if they frame others:
        // buttons, splitter handles, menus, tool bars and status bars.
        const bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton *>(w)
                             || qobject_cast<QSplitterHandle *>(w) || qobject_cast<QMenu *>(w)
                             || qobject_cast<QToolBar *>(w) || qobject_cast<QStatusBar *>(w);
        // Skips parts that a reader reaches through their owner: scroll bars, the inner widgets of
        // scroll areas, and headers. Hidden widgets are skipped too, except for menus, which are
        // hidden until they are opened and must still have a name.
        if (!control || qobject_cast<QScrollBar *>(w) || w->parentWidget()->inherits("QAbstractScrollArea")
            || w->inherits("QHeaderView") || (!w->isVisibleTo(&r.window) && !qobject_cast<QMenu *>(w)))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(),
                 qPrintable(QString("%1 %2 %3").arg(w->metaObject()->className(), w->objectName(), w->parent()->metaObject()->className())));
    }
    // Tree nodes and rows.
    for (QTreeWidgetItemIterator it(r.tree()); *it; ++it)
        QVERIFY(!(*it)->data(0, Qt::AccessibleTextRole).toString().isEmpty());
    // A job without a comment is still told apart by its status. The name is the comment, a space
    // and the status in brackets, so an empty comment leaves the leading space.
    QCOMPARE(r.model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), " (開始)");
    r.ctx.OutboxJobs.Items(0)->Comment = "点検";
    r.ctx.OutboxJobs.Items(0)->ExitCode = jeReceiver;
    // No refresh comes between the change and this check: the text is made from the job when it is
    // asked for. A result replaces the status in the brackets.
    QCOMPARE(r.model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), "点検 (結果 1)");

    // A screen reader's select command on a folder node opens that folder.
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(r.tree());
    QVERIFY(tree && tree->tableInterface());
    // Rows are counted over the open tree: 0 is the root, 1 the outbox and 2 the sent folder.
    QVERIFY(tree->tableInterface()->selectRow(2));
    QCOMPARE(r.window.currentFolder(), Folder::Sent);
}

void TestJobSpace::listPopupIsInTheAccessibilityTree()
{
    // While the list's pop-up menu is open, a screen reader finds it under
    // the window, showing; once closed, it is gone from there.
    WindowRig r;
    r.addJob(r.ctx.OutboxJobs, "A");
    r.window.RefreshView();
    QVERIFY(r.show());
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&r.window);
    QVERIFY(window);
    // Looks through the window's direct accessible children for a pop-up menu, anew at each call,
    // because the menu is among them only while it is open.
    const auto popupChild = [&]() -> QAccessibleInterface * {
        for (int i = 0; i < window->childCount(); ++i)
            if (QAccessibleInterface *child = window->child(i); child && child->role() == QAccessible::PopupMenu)
                return child;
        return nullptr;
    };
    QVERIFY(!popupChild());
    emit r.list()->customContextMenuRequested(r.list()->visualRect(r.model()->index(0, 0)).center());
    auto *popup = r.window.findChild<QMenu *>(QStringLiteral("PopupMenuListView"));
    QTRY_VERIFY(popup->isVisible());
    QAccessibleInterface *menu = popupChild();
    QVERIFY(menu);
    QCOMPARE(menu->object(), popup);
    QVERIFY(!menu->state().invisible);
    // The menu is appended after the window's other children, so their indexes do not change when
    // it opens.
    QCOMPARE(window->indexOfChild(menu), window->childCount() - 1);
    QCOMPARE(menu->childCount(), popup->actions().size());
    popup->close();
    // Waits for the menu to leave the tree instead of checking at once, because closing may be
    // completed by the event loop.
    QTRY_VERIFY(!popupChild());
}

void TestJobSpace::hiddenColumnsAreOutOfSightForScreenReaders_data()
{
    folderColumns_data();
}

// Looks at the list as a screen reader does, by its accessible children, and sorts those that are
// showing into headers and cells.
void TestJobSpace::hiddenColumnsAreOutOfSightForScreenReaders()
{
    // A screen reader finds the header of every column the list shows, and
    // none of a column it hides, as showing.
    QFETCH(Folder, folder);
    QFETCH(QList<int>, hidden);
    WindowRig r;
    TJobItem *job = r.addJob(r.ctx.OutboxJobs, "O", jsStart);
    r.addJob(r.ctx.SentJobs, "S");
    // With one job in the outbox, its copy in the queue and one job in the sent list, each folder
    // shows exactly one row. The number of cells seen must therefore equal the number of columns.
    r.ctx.SendQueue.Enqueue(job);
    r.window.selectFolder(Folder::Sent); // another folder's columns first
    r.window.selectFolder(folder);
    QVERIFY(r.show());

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(r.list());
    QVERIFY(list && list->tableInterface());
    QStringList showing;
    int cells = 0;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *child = list->child(i);
        QVERIFY(child);
        // A child hidden either way, as invisible or as out of the visible area, counts as not
        // showing.
        const bool seen = !child->state().invisible && !child->state().offscreen;
        if (child->role() == QAccessible::ColumnHeader && seen)
            showing << child->text(QAccessible::Name);
        else if (seen)
            ++cells;
    }
    QStringList expected;
    for (int c = 0; c < JobListModel::ColumnCount; ++c)
        if (!hidden.contains(c))
            expected << JobListModel::columnCaption(c);
    QCOMPARE(showing, expected);
    QCOMPARE(list->tableInterface()->columnCount(), expected.size());
    QCOMPARE(cells, expected.size()); // the one row, read out under the same columns
}

// ---- the language ----------------------------------------------------------------

void TestJobSpace::speaksEnglish()
{
    QString why;
    QVERIFY2(Languages::use(Language::English, &why), qPrintable(why));
    // Puts Japanese back on any way out of the test, a failed check included. It is declared
    // before the rig and so runs after the window is gone, which means the window is not
    // translated again while it is being destroyed.
    const auto japaneseAgain = qScopeGuard([] { Languages::use(Language::Japanese); });
    // A layout stored by an earlier run, with a caption of its own.
    QTemporaryDir dir;
    // The stored caption differs from the program's own caption for that column. Only the width of
    // 140 may be taken over for display; the caption has to come out of the file unchanged at the
    // end.
    writeSettingsFile(dir.path(), toAnsi("[Manager\\ListView_Columns]\r\nCount=1\r\n"
                                         "[Manager\\ListView_Columns\\Item0]\r\nCaption=件名\r\nWidth=140\r\n"));
    TJobProp config;
    // Declared before the rig, so that it outlives the window: a window destroyed while shown
    // still saves its layout into these settings.
    Settings settings(config, dir.path());
    QVERIFY(settings.open(dir.path()));
    WindowRig r;
    r.window.setSettings(&settings);
    TJobItem *job = r.addJob(r.ctx.OutboxJobs, "J", jsStart);
    r.window.RefreshView();
    QVERIFY(r.show());

    QCOMPARE(r.window.windowTitle(), "Quorlin");
    QCOMPARE(r.action("ActionQueueDelete")->text(), "Remove from Queue");
    QCOMPARE(r.action("ActionCancelCall")->toolTip(), "Hangs up the call");
    QCOMPARE(r.window.findChild<QMenu *>("MenuFile")->title(), "&File");
    QCOMPARE(r.window.findChild<QMenu *>("MenuFile")->accessibleName(), "File");
    const struct { Folder folder; QString caption; } folders[] = {
        {Folder::Root, "Telephone"}, {Folder::Outbox, "Outbox"}, {Folder::Sent, "Sent"}, {Folder::Queue, "Send Queue"}};
    for (const auto &f : folders)
        QCOMPARE(r.window.folderNode(f.folder)->text(0), f.caption);
    QCOMPARE(r.window.folderNode(Folder::Outbox)->data(0, Qt::AccessibleTextRole).toString(), "Outbox (1)");
    // The columns show their own captions, not the one the file has.
    QCOMPARE(r.model()->headerData(0, Qt::Horizontal).toString(), "Comment");
    QCOMPARE(r.model()->headerData(1, Qt::Horizontal).toString(), "Phone Numbers");
    QCOMPARE(r.columnWidth(JobListModel::ColComment), 140);
    // Wide enough for the English texts.
    const QFontMetrics fm(r.list()->font());
    const QString date = DateTimeText(toTDateTime(QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59))));
    QCOMPARE(date, "2026-12-28 23:59:59");
    QVERIFY(r.columnWidth(JobListModel::ColStartTime) >= fm.horizontalAdvance(date));
    for (TJobStatus s : {jsStart, jsPause, jsStop})
        QVERIFY(r.columnWidth(JobListModel::ColStatus) >= fm.horizontalAdvance(JobStatusNames(s)));
    // Room for a count of four digits beside the longest of the English folder names.
    QVERIFY(r.window.findChild<QSplitter *>("PanelMain")->sizes().first()
            >= QFontMetrics(r.tree()->font()).horizontalAdvance("Send Queue (9999)"));

    // Boxes and dialogs.
    r.ctx.SendQueue.Enqueue(job);
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    r.trigger("ActionJobDelete");
    QCOMPARE(MessageBox::lastText(), "The job cannot be deleted because one of its job items is in the queue.");
    // No answer is set for this box, so it stays open and the texts of its buttons can be read. It
    // is rejected by hand afterwards.
    MessageBox::question(&r.window, "?", [](bool) {});
    auto *box = r.window.findChild<QMessageBox *>("messageBox");
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), "Confirm");
    QCOMPARE(box->findChild<QAbstractButton *>("yesButton")->text(), "&Yes");
    QCOMPARE(box->findChild<QAbstractButton *>("noButton")->text(), "&No");
    box->reject();
    // An empty list of names stands for a cancelled dialog. The title is recorded all the same.
    FileDialog::setNextFileNames({});
    r.trigger("ActionLogSave");
    QCOMPARE(FileDialog::lastTitle(), "Save Log");
    r.trigger("ActionVersion");
    auto *version = r.window.findChild<QDialog *>(QStringLiteral("TFormVersion"));
    QVERIFY(version);
    QCOMPARE(version->windowTitle(), "About Quorlin");
    QCOMPARE(version->findChild<QLineEdit *>(QStringLiteral("EditFileVersion"))->accessibleName(), "Version");
    version->reject();

    // The settings file keeps the captions as they were, whatever the language.
    r.trigger("ActionFormClose");
    // Item0 keeps the caption the file came with. Item1 was not in the file and gets the Japanese
    // caption, although the window shows an English one.
    QCOMPARE(settings.store().rawValue("Manager\\ListView_Columns\\Item0\\Caption"), QString("件名"));
    QCOMPARE(settings.store().rawValue("Manager\\ListView_Columns\\Item1\\Caption"), QString("電話番号"));
}

// Switches the language to English and back while the window is open. The texts have to change in
// place, without a new window and without losing the folder, the selection or the working of the
// commands.
void TestJobSpace::followsALanguageChange()
{
    // The language chosen anew during the run: the open window follows it,
    // and back, with its selection and commands as they were.
    const auto japaneseAgain = qScopeGuard([] { Languages::use(Language::Japanese); });
    WindowRig r;
    TJobItem *job = r.addJob(r.ctx.SentJobs, "J");
    r.window.selectFolder(Folder::Sent);
    QVERIFY(r.show());
    QCOMPARE(r.window.folderNode(Folder::Outbox)->text(0), "送信トレイ");

    QVERIFY(Languages::use(Language::English));
    // The first text after each switch is waited for, since the change may reach the window
    // through the event loop. Once it is there, the others are compared directly.
    QTRY_COMPARE(r.action("ActionJobToOutbox")->text(), "Move to Outbox");
    QCOMPARE(r.action("ActionJobToOutbox")->toolTip(), "Moves the job back to the Outbox");
    QCOMPARE(r.window.findChild<QMenu *>("MenuOperation")->title(), "&Operations");
    QCOMPARE(r.window.folderNode(Folder::Sent)->text(0), "Sent");
    QCOMPARE(r.window.folderNode(Folder::Sent)->data(0, Qt::AccessibleTextRole).toString(), "Sent (1)");
    QCOMPARE(r.tree()->accessibleName(), "Folders");
    QCOMPARE(r.model()->headerData(0, Qt::Horizontal).toString(), "Comment");
    const QFontMetrics fm(r.list()->font());
    QVERIFY(r.columnWidth(JobListModel::ColStartTime) >= fm.horizontalAdvance(DateTimeText(m_now)));
    QCOMPARE(r.window.currentFolder(), Folder::Sent);
    QCOMPARE(r.window.SelectedItem(), job);

    QVERIFY(Languages::use(Language::Japanese));
    QTRY_COMPARE(r.window.folderNode(Folder::Sent)->text(0), "送信済み");
    QCOMPARE(r.action("ActionJobToOutbox")->text(), "送信トレイへ移動");
    QCOMPARE(r.model()->headerData(0, Qt::Horizontal).toString(), "コメント");
    // Acts on the job selected before both switches, which shows that its folder is still known as
    // the sent one and that the command still applies to it.
    r.trigger("ActionJobToOutbox");
    QCOMPARE(job->Job(), &r.ctx.OutboxJobs);
}

void TestJobSpace::foldersAreKnownByTheirNodes_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("queue");
    QTest::addColumn<QString>("sent");
    QTest::newRow("Japanese") << int(Language::Japanese) << "送信キュー" << "送信済み";
    QTest::newRow("English") << int(Language::English) << "Send Queue" << "Sent";
}

// Runs the same steps in both languages. A folder is found by its caption, as the operator would
// find it, but the window has to tell it by its node: code that compared captions would pass in
// one language and fail in the other.
void TestJobSpace::foldersAreKnownByTheirNodes()
{
    // The folder commands work alike whatever the captions read.
    QFETCH(int, language);
    QFETCH(QString, queue);
    QFETCH(QString, sent);
    QVERIFY(Languages::use(Language(language)));
    const auto japaneseAgain = qScopeGuard([] { Languages::use(Language::Japanese); });
    WindowRig r;
    TJobItem *queued = r.addJob(r.ctx.OutboxJobs, "Q", jsStart);
    TJobItem *moved = r.addJob(r.ctx.OutboxJobs, "M");
    r.ctx.SendQueue.Enqueue(queued);
    r.window.RefreshView();
    QVERIFY(r.show());

    // The operator picks the queue by its node: its commands are offered.
    QTreeWidgetItem *queueNode = r.tree()->findItems(queue, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(queueNode);
    r.tree()->setCurrentItem(queueNode);
    QCOMPARE(r.window.currentFolder(), Folder::Queue);
    QCOMPARE(r.window.FolderCount(Folder::Queue), 1);
    QCOMPARE(r.rows(), QStringList({"Q"}));
    r.window.updateActions();
    QVERIFY(r.action("ActionQueueDelete")->isEnabled());
    QVERIFY(!r.action("ActionJobDelete")->isEnabled());

    // A row dropped on the sent folder ends there, cancelled by the caller.
    r.window.selectFolder(Folder::Outbox);
    // Row 1 is M, the job that has no copy in the queue.
    r.dragRow(1, r.nodeCenter(sent));
    QCOMPARE(moved->Job(), &r.ctx.SentJobs);
    QCOMPARE(int(moved->ExitCode), int(jeCaller));
    // And a queue row dropped on it leaves the queue.
    r.window.selectFolder(Folder::Queue);
    r.dragRow(0, r.nodeCenter(sent));
    QCOMPARE(r.ctx.SendQueue.Count(), 0);
    // Dropping a queue row removes the copy only. The job it was made from stays in the outbox and
    // does not go to the folder the row was dropped on.
    QCOMPARE(queued->Job(), &r.ctx.OutboxJobs);
}

// ---- the commands ----------------------------------------------------------------

void TestJobSpace::actionEnabling_data()
{
    QTest::addColumn<Folder>("folder");
    QTest::addColumn<int>("status"); // -1: the folder is empty
    QTest::addColumn<QStringList>("enabled");
    const QStringList always{"ActionFileOpen", "ActionFileSave", "ActionLogSave", "ActionQuit", "ActionJobAdd",
                             "ActionSetting", "ActionVersion", "ActionFormShow", "ActionFormClose",
                             "ActionShowToolBar", "ActionShowStatusBar", "ActionUpdate"};
    const QStringList jobRow{"ActionJobEdit", "ActionJobDelete", "ActionJobCopy", "ActionJobToQueue"};
    QTest::newRow("送信トレイ, started") << Folder::Outbox << int(jsStart)
                                       << always + jobRow + QStringList{"ActionJobPause", "ActionJobStop", "ActionJobToSent"};
    QTest::newRow("送信トレイ, paused") << Folder::Outbox << int(jsPause)
                                       << always + jobRow + QStringList{"ActionJobStart", "ActionJobStop", "ActionJobToSent"};
    QTest::newRow("送信トレイ, stopped") << Folder::Outbox << int(jsStop)
                                        << always + jobRow + QStringList{"ActionJobStart", "ActionJobToSent"};
    QTest::newRow("送信済み, started") << Folder::Sent << int(jsStart)
                                     << always + jobRow + QStringList{"ActionJobPause", "ActionJobStop", "ActionJobToOutbox"};
    QTest::newRow("送信キュー") << Folder::Queue << int(jsStart) << always + QStringList{"ActionQueueDelete"};
    QTest::newRow("empty 送信トレイ") << Folder::Outbox << -1 << always;
    QTest::newRow("電話") << Folder::Root << int(jsStart) << always;
}

// Compares the whole set of enabled actions, so a command enabled by mistake fails as surely as
// one that is disabled. An action newly added to the window, if it is enabled, has to be added to
// the table above.
void TestJobSpace::actionEnabling()
{
    QFETCH(Folder, folder);
    QFETCH(int, status);
    QFETCH(QStringList, enabled);
    WindowRig r;
    if (status >= 0) {
        // The job lies in the outbox for the queue and root folders too; the copy made next is
        // what the queue shows. In the outbox and sent rows the same copy proves that a queued job
        // keeps its delete and queue commands: these refuse when they are run, not by being
        // disabled.
        TJobItem *job = r.addJob(folder == Folder::Sent ? r.ctx.SentJobs : r.ctx.OutboxJobs, "J", TJobStatus(status));
        r.ctx.SendQueue.Enqueue(job);
    }
    r.window.selectFolder(folder);
    r.window.RefreshView();
    r.window.updateActions();
    QStringList actual;
    for (QAction *a : r.window.findChildren<QAction *>())
        if (a->objectName().startsWith("Action") && a->isEnabled())
            actual << a->objectName();
    // Both lists are sorted, because the order in which the window holds its actions does not
    // matter here.
    actual.sort();
    enabled.sort();
    QCOMPARE(actual, enabled);

    // Paste follows the clipboard; hanging up follows the line.
    if (folder == Folder::Outbox && status >= 0) {
        r.trigger("ActionJobCopy");
        r.window.updateActions();
        QVERIFY(r.action("ActionJobPaste")->isEnabled());
    }
}

// The jobs start with a call count of 7. Only starting a stopped job sets it to 0; resuming a
// paused one keeps 7. In the last two rows the status is the same before and after, because the
// command is not meant for it.
void TestJobSpace::statusCommands_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("count");
    QTest::newRow("start a stopped job: counts from 0") << int(jsStop) << "ActionJobStart" << int(jsStart) << 0;
    QTest::newRow("resume a paused job: the count stays") << int(jsPause) << "ActionJobStart" << int(jsStart) << 7;
    QTest::newRow("pause a started job") << int(jsStart) << "ActionJobPause" << int(jsPause) << 7;
    QTest::newRow("stop a paused job") << int(jsPause) << "ActionJobStop" << int(jsStop) << 7;
    QTest::newRow("pause is not for a stopped job") << int(jsStop) << "ActionJobPause" << int(jsStop) << 7;
    QTest::newRow("start is not for a started job") << int(jsStart) << "ActionJobStart" << int(jsStart) << 7;
}

// Runs a command on a job in the outbox and checks that it changes the status and, where the table
// says so, the call count, but neither the time of the next call nor the list the job is in.
void TestJobSpace::statusCommands()
{
    QFETCH(int, from);
    QFETCH(QString, command);
    QFETCH(int, to);
    QFETCH(int, count);
    WindowRig r;
    TJobItem *job = r.addJob(r.ctx.OutboxJobs, "J", TJobStatus(from), jeNone);
    job->CallCount = 7;
    job->NextTime = m_now + 1;
    r.window.RefreshView();
    // Brings the enabled states up to date before the command is triggered, so that a command
    // which does not apply to the job is disabled by then.
    r.window.updateActions();
    r.trigger(qPrintable(command));
    QCOMPARE(int(job->Status), to);
    QCOMPARE(job->CallCount, count);
    QCOMPARE(job->NextTime, m_now + 1);
    QCOMPARE(job->Job(), &r.ctx.OutboxJobs);
    QCOMPARE(r.cell(0, JobListModel::ColStatus), JobStatusNames(TJobStatus(to)));

    // The commands leave the copies in the queue as they are.
    r.ctx.SendQueue.Enqueue(job);
    r.window.selectFolder(Folder::Queue);
    // Calls the commands' code directly, past the disabled actions, to show that the code itself
    // leaves queue rows alone. A paused copy, for example, would come out stopped or started if
    // either of them acted on it.
    r.window.ActionJobStopExecute();
    r.window.ActionJobStartExecute();
    QCOMPARE(int(r.ctx.SendQueue.Items(0)->Status), to);
}

// The add command creates the job and hands it to the editor before it belongs to any list; only
// the answer OK puts it in the outbox. The test compares lists, rows and serialized bytes before
// the answer, then cancels once and confirms once.
void TestJobSpace::addDeletesCancelledItem()
{
    WindowRig r;
    r.ctx.Config.CallInterval = 900;
    r.addJob(r.ctx.OutboxJobs, "there");
    r.window.RefreshView();
    // The bytes a save would write now. Comparing them later catches any trace of the unconfirmed
    // job, not just a changed count.
    const QByteArray before = JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs);
    r.trigger("ActionJobAdd");
    QCOMPARE(r.editors.jobRequests.size(), 1);
    TJobItem *added = r.editors.jobRequests.first().item.get();
    QVERIFY(!r.editors.jobRequests.first().readOnly);
    QCOMPARE(added->CallInterval, 900);
    QCOMPARE(int(added->Status), int(jsStop));
    // Until OK, the new job is in no list: neither shown nor saved at Quit.
    added->Status = jsStart;
    // The job was set to started just above, so the tick below would queue it if it were already
    // in the outbox.
    QCOMPARE(r.ctx.OutboxJobs.Count(), 1);
    QCOMPARE(r.rows(), QStringList({"there"}));
    QCOMPARE(JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs), before);
    r.scheduler.JobTimerTimer();
    QCOMPARE(r.ctx.SendQueue.Count(), 0);
    r.editors.answer(false);
    QCOMPARE(r.ctx.OutboxJobs.Count(), 1);

    // Confirmed, the job joins the outbox and is shown.
    r.trigger("ActionJobAdd");
    TJobItem *kept = r.editors.jobRequests.first().item.get();
    kept->Comment = "kept";
    r.editors.answer(true);
    QCOMPARE(kept->Job(), &r.ctx.OutboxJobs);
    QCOMPARE(r.rows(), QStringList({"there", "kept"}));
}

// The dialog's OK is answered once the job is on disk: when the journal refuses
// it, an error box says why and the dialog opens again on what was entered; a
// new job is not in the outbox meanwhile (nothing calls it).
void TestJobSpace::okThatCannotBeStoredOpensTheDialogAgain()
{
    WindowRig r;
    const QString missing = r.dir.filePath(QStringLiteral("missing/Quorlin.job"));
    // Its folder does not exist, so the journal cannot be created there and replay returns a
    // warning. Every OK given while this journal is in place is refused.
    JobJournal refusing(r.ctx, missing);
    QVERIFY(!refusing.replay().warning.isEmpty());
    r.ctx.Journal = &refusing;

    r.trigger("ActionJobAdd");
    TJobItem *added = r.editors.jobRequests.first().item.get();
    added->Comment = "entered";
    added->Status = jsStart;
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    r.editors.answer(true);
    // The box names the journal's path, so the operator can tell which file could not be written.
    QVERIFY2(MessageBox::lastText().contains(JobJournal::path(missing)), qPrintable(MessageBox::lastText()));
    QCOMPARE(r.ctx.OutboxJobs.Count(), 0);
    r.scheduler.JobTimerTimer();
    QCOMPARE(r.ctx.SendQueue.Count(), 0);
    // The dialog comes back through the event loop after the box is answered, hence the wait. The
    // request has to hold the same job object, so that nothing entered is lost.
    QTRY_COMPARE(r.editors.jobRequests.size(), 1);
    QCOMPARE(r.editors.jobRequests.first().item.get(), added);
    QCOMPARE(added->Comment, "entered");

    // An edit keeps its values on the job and gets the dialog again too.
    TJobItem *job = r.addJob(r.ctx.OutboxJobs, "old");
    r.window.RefreshView();
    r.window.selectFolder(Folder::Outbox);
    r.editors.answer(false); // the new job's dialog again, cancelled: it goes
    QVERIFY(r.editors.jobRequests.isEmpty());
    QCOMPARE(r.ctx.OutboxJobs.Count(), 1);
    r.list()->setCurrentIndex(r.model()->index(0, 0));
    QCOMPARE(r.window.SelectedItem(), job);
    r.trigger("ActionJobEdit");
    QCOMPARE(r.editors.jobRequests.size(), 1);
    job->Comment = "edited";
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    r.editors.answer(true);
    QTRY_COMPARE(r.editors.jobRequests.size(), 1);
    // In contrast to a new job, an edited one stays in the outbox with its new values while the
    // dialog is open again.
    QCOMPARE(r.editors.jobRequests.first().item.get(), job);

    // Once the journal takes it, OK is OK.
    JobJournal working(r.ctx, r.dir.filePath(QStringLiteral("Quorlin.job")));
    QVERIFY(working.replay().warning.isEmpty());
    // Replaced while the dialog is open: the next OK goes to the journal that works, and no box
    // appears.
    r.ctx.Journal = &working;
    const int boxes = MessageBox::count();
    r.editors.answer(true);
    QCOMPARE(MessageBox::count(), boxes);
    QVERIFY(r.editors.jobRequests.isEmpty());
    QVERIFY(working.size() > 0);
    QCOMPARE(job->Comment, "edited");
    // Both journals are destroyed before the rig, because they were declared after it. The context
    // must not keep a pointer to one of them while the rig is taken down.
    r.ctx.Journal = nullptr;
}

void TestJobSpace::addCleanupFollowsTheItem()
{
    // While the dialog is open, the new job is moved to another list, or is destroyed.
    WindowRig r;
    r.trigger("ActionJobAdd");
    TJobItem *moved = r.editors.jobRequests.first().item.get();
    // Moved to the sent list behind the dialog's back. Cancelling still has to remove it, so the
    // clean-up must go by the job itself and not by a place in the outbox.
    moved->SetJob(&r.ctx.SentJobs);
    r.editors.answer(false);
    QCOMPARE(r.ctx.SentJobs.Count(), 0);

    // The window goes while the dialog is open: its answer finds nothing.
    auto *window = new TFormJobSpace(r.ctx, r.engine, r.scheduler, r.editors);
    window->action(QStringLiteral("ActionJobAdd"))->trigger();
    QVERIFY(r.editors.jobRequests.first().item);
    delete window;
    // Makes the rig's window the view of the context again, now that the second one is deleted.
    r.ctx.setView(&r.window);
    // The request's pointer to the job has become null: the job that was in no list went with the
    // window. An OK that comes after this must add nothing.
    QVERIFY(!r.editors.jobRequests.first().item);
    r.editors.answer(true);
    QCOMPARE(r.ctx.OutboxJobs.Count(), 0);
    QCOMPARE(r.model()->rowCount(), 0);
}

// Opens a job from each of the three folders and checks which object the editor gets and whether
// it may be changed. From the queue it gets the waiting copy, not the job in the outbox.
void TestJobSpace::editIsReadOnlyOutsideOutbox()
{
    WindowRig r;
    TJobItem *waiting = r.addJob(r.ctx.OutboxJobs, "W");
    TJobItem *finished = r.addJob(r.ctx.SentJobs, "F", jsStop, jeReceiver);
    r.ctx.SendQueue.Enqueue(waiting);
    const struct { Folder folder; bool doubleClick; TJobItem *item; bool readOnly; } cases[] = {
        {Folder::Outbox, false, waiting, false},
        {Folder::Sent, false, finished, true},
        {Folder::Queue, true, r.ctx.SendQueue.Items(0), true}, // a double click works in the queue too
    };
    for (const auto &c : cases) {
        r.window.selectFolder(c.folder);
        r.window.RefreshView();
        if (c.doubleClick) {
            r.trigger("ActionJobEdit"); // not offered here
            // The command is not available in the queue, so no request may have come; the one
            // counted below is due to the double click alone.
            QCOMPARE(r.editors.jobRequests.size(), 0);
            emit r.list()->doubleClicked(r.model()->index(0, 0));
        } else {
            r.trigger("ActionJobEdit");
        }
        QCOMPARE(r.editors.jobRequests.size(), 1);
        QCOMPARE(r.editors.jobRequests.first().item.get(), c.item);
        QCOMPARE(r.editors.jobRequests.first().readOnly, c.readOnly);
        r.editors.answer(false);
        QCOMPARE(r.selectedRow(), 0);
    }
}

// As long as the queue holds a copy of a job, deleting the job is refused with a box. Without a
// copy it is deleted at once and no question is asked, so the count of boxes stays at one more
// than before.
void TestJobSpace::deleteRefusedWhileQueued()
{
    WindowRig r;
    TJobItem *job = r.addJob(r.ctx.OutboxJobs, "Q", jsStart);
    r.addJob(r.ctx.OutboxJobs, "other");
    r.ctx.SendQueue.Enqueue(job);
    r.window.RefreshView();
    const int boxes = MessageBox::count();
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    r.trigger("ActionJobDelete");
    QCOMPARE(MessageBox::count(), boxes + 1);
    QCOMPARE(MessageBox::lastText(), DeleteRefused);
    QCOMPARE(r.ctx.OutboxJobs.Count(), 2);

    // Once its copy has been called and removed, the job can go.
    r.ctx.SendQueue.Delete(0);
    r.trigger("ActionJobDelete");
    QCOMPARE(MessageBox::count(), boxes + 1);
    QCOMPARE(r.rows(), QStringList({"other"}));
    QCOMPARE(r.selectedRow(), -1); // nothing the operator did not choose
}

// Deleting a queue row drops that copy and writes a line into the log of the job it came from. The
// job stays in the outbox without a result, because a deleted copy is no call made.
void TestJobSpace::queueDeleteOfWaitingCopy()
{
    WindowRig r;
    TJobItem *first = r.addJob(r.ctx.OutboxJobs, "1", jsStart);
    TJobItem *second = r.addJob(r.ctx.OutboxJobs, "2", jsStart);
    r.ctx.SendQueue.Enqueue(first);
    r.ctx.SendQueue.Enqueue(second);
    r.window.selectFolder(Folder::Queue);
    r.selectRow(1);
    r.trigger("ActionQueueDelete");
    QCOMPARE(r.ctx.SendQueue.Count(), 1);
    QCOMPARE(r.ctx.SendQueue.Items(0)->Parent(), first);
    QCOMPARE(lastLogMessage(second), QueueDeleted);
    QCOMPARE(second->Job(), &r.ctx.OutboxJobs);
    QCOMPARE(int(second->ExitCode), int(jeNone));
    QCOMPARE(r.rows(), QStringList({"1"}));

    // A copy whose job is gone still goes, without a log line.
    r.ctx.OutboxJobs.Delete(first->Index());
    r.window.RefreshView();
    r.selectRow(0);
    r.trigger("ActionQueueDelete");
    QCOMPARE(r.ctx.SendQueue.Count(), 0);
}

// A copy is a snapshot: the comment changed afterwards is not in the pasted job. Paste puts it in
// the outbox, whichever folder is shown, with the result, call count and log of the original, but
// without its reference and extra data.
void TestJobSpace::copyAndPaste()
{
    WindowRig r;
    r.window.updateActions();
    QVERIFY(!r.action("ActionJobPaste")->isEnabled());
    // Triggered with nothing copied: it must do nothing.
    r.trigger("ActionJobPaste");
    QCOMPARE(r.ctx.OutboxJobs.Count(), 0);

    TJobItem *finished = r.addJob(r.ctx.SentJobs, "done", jsPause, jeReceiver);
    finished->CallCount = 3;
    finished->Reference = QStringLiteral("ref-done");
    finished->Extra.insert(QStringLiteral("origin"), QStringLiteral("http"));
    r.addJob(r.ctx.OutboxJobs, "waiting");
    r.window.selectFolder(Folder::Sent);
    r.trigger("ActionJobCopy");
    QCOMPARE(r.rows(), QStringList({"done"})); // no refresh, nothing new shown
    finished->Comment = "changed after the copy";
    r.trigger("ActionJobPaste");
    QCOMPARE(r.ctx.OutboxJobs.Count(), 2);
    TJobItem *pasted = r.ctx.OutboxJobs.Items(1);
    QCOMPARE(pasted->Comment, "done");
    QCOMPARE(int(pasted->ExitCode), int(jeReceiver));
    QCOMPARE(pasted->CallCount, 3);
    QCOMPARE(pasted->Log, QStringList{"done log"});
    // "waiting" has ID 0 and the pasted job gets the next one of the outbox. The ID of the
    // original is not taken along.
    QCOMPARE(pasted->ID(), 1);
    // It is another job: the original's reference and data stay with the original.
    QCOMPARE(pasted->Reference, QString());
    QVERIFY(pasted->Extra.isEmpty());
    QCOMPARE(finished->Reference, QStringLiteral("ref-done"));
    QCOMPARE(r.ctx.SentJobs.Count(), 1);
    // A second paste is another job; the clipboard is never shown.
    r.trigger("ActionJobPaste");
    QCOMPARE(r.ctx.OutboxJobs.Count(), 3);
}

// Covers each kind of drop. Between outbox and sent the job itself moves: to sent it gets the
// caller's result, back to the outbox its result is cleared. On the queue a copy is made and the
// job stays. A queue row dropped anywhere else in the table only loses its copy. Drops on the same
// folder, on the root, on empty space or off the tree leave an outbox job as it was.
void TestJobSpace::dragTargets_data()
{
    QTest::addColumn<Folder>("from");
    QTest::addColumn<QString>("to"); // a folder's caption, "empty" (tree, no node) or "console"
    QTest::addColumn<QString>("list"); // where the job is afterwards
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("queued"); // copies in the queue afterwards
    QTest::addColumn<QString>("log"); // the job's last log message

    QTest::newRow("送信トレイ to 送信済み") << Folder::Outbox << "送信済み" << "sent" << int(jeCaller) << 0 << "";
    QTest::newRow("送信済み to 送信トレイ") << Folder::Sent << "送信トレイ" << "outbox" << int(jeNone) << 0 << "";
    QTest::newRow("送信トレイ to 送信キュー") << Folder::Outbox << "送信キュー" << "outbox" << int(jeNone) << 1 << Queued;
    QTest::newRow("送信済み to 送信キュー") << Folder::Sent << "送信キュー" << "sent" << int(jeReceiver) << 1 << Queued;
    QTest::newRow("送信トレイ to itself") << Folder::Outbox << "送信トレイ" << "outbox" << int(jeNone) << 0 << "";
    QTest::newRow("送信トレイ to 電話") << Folder::Outbox << "電話" << "outbox" << int(jeNone) << 0 << "";
    QTest::newRow("tree without a node") << Folder::Outbox << "empty" << "outbox" << int(jeNone) << 0 << "";
    QTest::newRow("off the tree") << Folder::Outbox << "console" << "outbox" << int(jeNone) << 0 << "";
    QTest::newRow("送信キュー to 送信トレイ") << Folder::Queue << "送信トレイ" << "outbox" << int(jeNone) << 0 << QueueDeleted;
    QTest::newRow("送信キュー to 送信済み") << Folder::Queue << "送信済み" << "outbox" << int(jeNone) << 0 << QueueDeleted;
    QTest::newRow("送信キュー to 電話") << Folder::Queue << "電話" << "outbox" << int(jeNone) << 0 << QueueDeleted;
    QTest::newRow("送信キュー to itself") << Folder::Queue << "送信キュー" << "outbox" << int(jeNone) << 1 << "";
}

// Drags the single row to the target the table names, then checks the job's list, result and log,
// the queue, and that the next call time was not touched.
void TestJobSpace::dragTargets()
{
    QFETCH(Folder, from);
    QFETCH(QString, to);
    QFETCH(QString, list);
    QFETCH(int, exitCode);
    QFETCH(int, queued);
    QFETCH(QString, log);

    WindowRig r;
    TJobItem *job = r.addJob(from == Folder::Sent ? r.ctx.SentJobs : r.ctx.OutboxJobs, "J", jsStop,
                             from == Folder::Sent ? jeReceiver : jeNone);
    // Removes the line the rig gave the job, so that an empty last message means that the drop
    // wrote nothing.
    job->Log.clear();
    job->NextTime = m_now + 0.5;
    // Not 0, so that the check further down can tell a copy that starts from its first number from
    // one that merely took over the job's index.
    job->CurrentNumberIndex = 1;
    if (from == Folder::Queue)
        r.ctx.SendQueue.Enqueue(job);
    r.window.selectFolder(from);
    r.window.RefreshView();
    QVERIFY(r.show());

    QPoint target;
    if (to == "console") {
        target = r.console()->mapToGlobal(r.console()->rect().center());
    } else if (to == "empty") {
        QWidget *tv = r.tree()->viewport();
        // A point just above the lower edge of the tree, below its last node.
        target = tv->mapToGlobal(QPoint(5, tv->height() - 3));
    } else {
        target = r.nodeCenter(to);
        // A caption that no node has would give a null point; the drag would then test nothing.
        QVERIFY(!target.isNull());
    }
    r.dragRow(0, target);

    QCOMPARE(job->Job(), list == "sent" ? &r.ctx.SentJobs : &r.ctx.OutboxJobs);
    QCOMPARE(int(job->ExitCode), exitCode);
    QCOMPARE(r.ctx.SendQueue.Count(), queued);
    if (queued)
        QCOMPARE(r.ctx.SendQueue.Items(0)->Parent(), job);
    if (queued && from != Folder::Queue) {
        // The copy is a call still to be made: no result of earlier calls, its
        // numbers from the first, and called whatever the job's own state.
        const TJobItem *copy = r.ctx.SendQueue.Items(0);
        QCOMPARE(int(copy->ExitCode), int(jeNone));
        QCOMPARE(copy->CurrentNumberIndex, 0);
        QCOMPARE(int(copy->Status), int(jsStart));
        QCOMPARE(int(job->Status), int(jsStop));
    }
    QCOMPARE(lastLogMessage(job), log);
    QCOMPARE(job->NextTime, m_now + 0.5);
    // The cursor shown during a drag has to be gone after a drop of any kind, including one that
    // did nothing.
    QVERIFY(!QApplication::overrideCursor());
    if (list == "sent" && from == Folder::Outbox) {
        r.window.selectFolder(Folder::Sent);
        // The result jeCaller is shown as the number 2.
        QCOMPARE(r.cell(0, JobListModel::ColExitCode), "2");
    }
}

void TestJobSpace::dragKeepsTheHeldRow_data()
{
    QTest::addColumn<Folder>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("送信トレイ to 送信済み") << Folder::Outbox << "送信済み";
    QTest::newRow("送信キュー to 送信トレイ") << Folder::Queue << "送信トレイ";
}

// The function passed to dragRow runs while the row is held, between press and drop. In the first
// drag it selects another row and refreshes; in the second it destroys the held job, and the drop
// must then do nothing.
void TestJobSpace::dragKeepsTheHeldRow()
{
    // Another row selected while the row is held (by a screen reader, say):
    // the drop still acts on the held job, not on the one selected now.
    QFETCH(Folder, from);
    QFETCH(QString, to);
    WindowRig r;
    TJobItem *first = r.addJob(r.ctx.OutboxJobs, "first", jsStart);
    TJobItem *held = r.addJob(r.ctx.OutboxJobs, "held", jsStart);
    if (from == Folder::Queue) {
        r.ctx.SendQueue.Enqueue(first);
        r.ctx.SendQueue.Enqueue(held);
    }
    r.window.selectFolder(from);
    r.window.RefreshView();
    QVERIFY(r.show());
    const QPoint target = r.nodeCenter(to);
    r.dragRow(1, target, [&] {
        // The held row is selected at first. The selection then goes to row 0, so a drop that
        // looked at the selection would take "first" instead of "held".
        QCOMPARE(r.selectedRow(), 1);
        r.selectRow(0);
        r.ctx.RefreshView();
        QCOMPARE(r.selectedRow(), 0);
    });

    if (from == Folder::Queue) {
        QCOMPARE(r.ctx.SendQueue.Count(), 1);
        QCOMPARE(r.ctx.SendQueue.Items(0)->Parent(), first);
        QCOMPARE(lastLogMessage(held), QueueDeleted);
    } else {
        QCOMPARE(held->Job(), &r.ctx.SentJobs);
        QCOMPARE(first->Job(), &r.ctx.OutboxJobs);
    }

    // A held job that is destroyed before the drop is dropped nowhere.
    r.window.selectFolder(Folder::Outbox);
    r.dragRow(0, target, [&] {
        // Empties the queue as well, so that no copy of the destroyed jobs remains.
        r.ctx.SendQueue.Clear();
        r.ctx.OutboxJobs.Clear();
        r.window.RefreshView();
    });
    // From the outbox, "held" reached the sent list in the first drag and is the one job left.
    // From the queue, both jobs were still in the outbox, which is now cleared, so none is left.
    QCOMPARE(r.ctx.OutboxJobs.Count() + r.ctx.SentJobs.Count(), from == Folder::Queue ? 0 : 1);
    QVERIFY(!QApplication::overrideCursor());
}

// The menu commands have to do what the drops do, with the same results and log lines.
void TestJobSpace::dropsByKeyboard()
{
    // The drops that have no command of their own are in the 操作 menu.
    WindowRig r;
    TJobItem *job = r.addJob(r.ctx.OutboxJobs, "J", jsStart);
    r.window.RefreshView();
    r.trigger("ActionJobToQueue");
    QCOMPARE(r.ctx.SendQueue.Count(), 1);
    r.trigger("ActionJobToQueue");
    // A job can have one copy in the queue at a time. The second request is told in the job's log
    // and leaves the count at 1.
    QCOMPARE(lastLogMessage(job), QueueRefused);
    QCOMPARE(r.ctx.SendQueue.Count(), 1);
    // Moving the job is allowed while its copy waits, and the copy stays in the queue; the last
    // part of the test relies on that.
    r.trigger("ActionJobToSent");
    QCOMPARE(job->Job(), &r.ctx.SentJobs);
    QCOMPARE(int(job->ExitCode), int(jeCaller));
    r.window.selectFolder(Folder::Sent);
    r.trigger("ActionJobToOutbox");
    QCOMPARE(job->Job(), &r.ctx.OutboxJobs);
    QCOMPARE(int(job->ExitCode), int(jeNone));
    // Not for queue rows.
    r.window.selectFolder(Folder::Queue);
    r.trigger("ActionJobToSent");
    QCOMPARE(r.ctx.SendQueue.Count(), 1);
    QCOMPARE(r.ctx.SendQueue.Items(0)->Job(), &r.ctx.SendQueue);
}

// Each line is written with CR LF, the last one too if it had no break. A final break does not add
// an empty line: text that ends in one line end is saved with one CR LF. An empty console gives an
// empty file.
void TestJobSpace::logSave_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty console") << QString() << QByteArray();
    QTest::newRow("lines in CP932 and CR LF") << QString("2026/05/01 9:30:00 コールを開始します\n'1'が押されました\n")
                                               << toAnsi("2026/05/01 9:30:00 コールを開始します\r\n'1'が押されました\r\n");
    QTest::newRow("last line without a break") << QString("a\n\nb") << QByteArray("a\r\n\r\nb\r\n");
}

// Saves over an existing file, first with the dialog cancelled and then with the file chosen.
void TestJobSpace::logSave()
{
    QFETCH(QString, shown);
    QFETCH(QByteArray, bytes);
    WindowRig r;
    const QString file = r.dir.filePath("saved.log");
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // With 26 bytes it is longer than, say, the 8 bytes of the last row, so a save that did not
    // cut the file down would leave a rest of it behind.
    old.write("old content that is longer");
    old.close();
    r.console()->setPlainText(shown); // what the operator typed counts as well

    const auto content = [&] {
        QFile f(file);
        // A marker that is not empty, so that a file that cannot be read is not mistaken for the
        // empty file the first row expects.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    FileDialog::setNextFileNames({});
    r.trigger("ActionLogSave");
    QCOMPARE(FileDialog::lastTitle(), "ログの保存");
    QTest::qWait(10);
    QCOMPARE(content(), "old content that is longer"); // cancelled: nothing written

    FileDialog::setNextFileNames({file});
    r.trigger("ActionLogSave");
    // The dialog's answer and the writing come later, through the event loop, so the test waits
    // for the old text to disappear before it compares the bytes.
    QTRY_VERIFY(content() != "old content that is longer");
    QCOMPARE(content(), bytes);
}

// Saves the lists, opens them again and then goes through the ways in which opening or saving can
// fail. Each failure must show one box and leave the jobs as they were, which is checked on their
// serialized bytes.
void TestJobSpace::openAndSave()
{
    WindowRig r;
    r.addJob(r.ctx.OutboxJobs, "saved");
    const QString file = r.dir.filePath("jobs.job");
    FileDialog::setNextFileNames({file});
    r.trigger("ActionFileSave");
    QCOMPARE(FileDialog::lastTitle(), "ジョブの保存");
    QTRY_VERIFY(QFile::exists(file));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs));

    // Open replaces the lists, and the list shows the new items.
    r.ctx.OutboxJobs.Items(0)->Comment = "changed";
    r.addJob(r.ctx.SentJobs, "gone");
    r.window.RefreshView();
    FileDialog::setNextFileNames({file});
    r.trigger("ActionFileOpen");
    QCOMPARE(FileDialog::lastTitle(), "ジョブファイルを開く");
    QTRY_COMPARE(r.rows(), QStringList({"saved"}));
    QCOMPARE(r.ctx.SentJobs.Count(), 0);
    // The job had ID 0 before. The one read from the file gets 1, so an ID already used in this
    // run does not come to mean another job.
    QCOMPARE(r.ctx.OutboxJobs.Items(0)->ID(), 1); // the IDs go on

    // A file that is no job file, or one damaged in its sent part: its error
    // in a box, and the jobs as they were.
    r.addJob(r.ctx.SentJobs, "sent");
    r.window.RefreshView();
    const QByteArray jobs = JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs);
    QByteArray damagedSent = JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs);
    // Cuts into the end of the data, where the sent jobs are. The outbox part before it is whole,
    // so a reader that replaced the lists while still reading would have changed the outbox by the
    // time it met the error.
    damagedSent.chop(10);
    const struct { QByteArray bytes; QString error; } damages[] = {
        {QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16), "不正なストリーム フォーマット"},
        {damagedSent, "ストリームからの読み込みエラー"},
    };
    int boxes = MessageBox::count();
    for (const auto &damage : damages) {
        QFile damaged(r.dir.filePath("damaged.job"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(damage.bytes);
        damaged.close();
        MessageBox::setNextAnswer(MessageBox::Answer::Ok);
        FileDialog::setNextFileNames({damaged.fileName()});
        r.trigger("ActionFileOpen");
        ++boxes;
        QTRY_COMPARE(MessageBox::count(), boxes);
        QCOMPARE(MessageBox::lastText(), damage.error);
        QCOMPARE(JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs), jobs);
        QCOMPARE(r.rows(), QStringList({"saved"}));
    }

    // While a copy waits in the queue (or is being called), Open is refused
    // with the reason, before the dialog and when it is answered.
    r.ctx.SendQueue.Enqueue(r.ctx.OutboxJobs.Items(0));
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    // No file name is set: the refusal has to come before a dialog is opened.
    r.trigger("ActionFileOpen");
    ++boxes;
    QTRY_COMPARE(MessageBox::count(), boxes);
    QVERIFY(MessageBox::lastText().startsWith("送信キューにジョブアイテムが残っているため、ジョブファイルを開けません。"));
    r.ctx.SendQueue.Clear();
    FileDialog::setNextFileNames({file});
    r.trigger("ActionFileOpen");
    // The trigger has returned but the dialog's answer has not been handled yet. The copy queued
    // in between has to be noticed when the answer comes, so the queue must be checked a second
    // time there.
    r.ctx.SendQueue.Enqueue(r.ctx.OutboxJobs.Items(0)); // due while the dialog is open
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    ++boxes;
    QTRY_COMPARE(MessageBox::count(), boxes);
    QVERIFY(MessageBox::lastText().startsWith("送信キューにジョブアイテムが残っているため"));
    QCOMPARE(JobFile::Serialize(r.ctx.OutboxJobs, r.ctx.SentJobs), jobs);
    QCOMPARE(r.ctx.SendQueue.Items(0)->Parent(), r.ctx.OutboxJobs.Items(0));
    r.ctx.SendQueue.Clear();

    // A folder that cannot take the file.
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    // The folder in this path does not exist, so the file cannot be created.
    FileDialog::setNextFileNames({r.dir.filePath("missing/folder/x.job")});
    r.trigger("ActionFileSave");
    ++boxes;
    QTRY_COMPARE(MessageBox::count(), boxes);
    QVERIFY(MessageBox::lastText().contains("を作成できません"));
}

// Works on the file dialog itself, without the job window: an owner widget, a real dialog, and a
// function that collects the names it is given. `chosen` stays empty until a name has been
// accepted, so it shows exactly when the caller is told.
void TestJobSpace::fileDialogAsksItsOwnQuestions()
{
    // The file dialog's questions come through the program's boxes, modal
    // without a nested loop, and the dialog stays open behind them. A box of
    // the toolkit's own would run a loop of its own: it is closed after a
    // while, so that the test ends, and fails.
    QTimer guard;
    // The program's own boxes are known by the object name "messageBox" and are left alone.
    // Rejecting any other box ends its loop, so the test can go on to its checks.
    connect(&guard, &QTimer::timeout, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->objectName() != "messageBox" && box->isVisible())
                box->reject();
    });
    guard.start(2000);
    QTemporaryDir dir;
    const QString existing = dir.filePath("there.job");
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QWidget owner;
    owner.show();
    QStringList chosen;
    const auto choose = [&](const QString &name) { chosen << name; };

    // Saving: it opens in the folder it is given, and asks before replacing.
    FileDialog::setStartFolder(dir.path());
    FileDialog::getSaveFileName(&owner, "save", "ジョブファイル(*.job)", "job", choose);
    // The pointer turns null when the dialog is deleted, which is how the test sees that an
    // accepted dialog is gone.
    QPointer<QFileDialog> dialog = owner.findChild<QFileDialog *>("fileDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    int boxes = MessageBox::count();
    MessageBox::setNextAnswer(MessageBox::Answer::No);
    dialog->selectFile(existing);
    // accept is protected in QFileDialog but public in QDialog. Being virtual, it still runs the
    // dialog's own version through the cast.
    static_cast<QDialog *>(dialog.data())->accept(); // as its button does
    QCOMPARE(MessageBox::count(), ++boxes);
    QCOMPARE(MessageBox::lastText(), "there.job は既に存在します。\r\n置き換えますか？");
    // Gives a dialog that wrongly closed, or a name wrongly passed on, the time to show before the
    // checks.
    QTest::qWait(50);
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(chosen.isEmpty());
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    static_cast<QDialog *>(dialog.data())->accept();
    QCOMPARE(MessageBox::count(), ++boxes);
    QTRY_COMPARE(chosen, QStringList({existing}));
    QTRY_VERIFY(!dialog);

    // Opening: the next dialog opens where the last name was chosen, and a
    // name of no file is told, not taken.
    FileDialog::setStartFolder(QDir::tempPath());
    FileDialog::getOpenFileName(&owner, "open", "ジョブファイル(*.job)", choose);
    dialog = owner.findChild<QFileDialog *>("fileDialog");
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    dialog->selectFile(dir.filePath("missing.job"));
    static_cast<QDialog *>(dialog.data())->accept();
    QCOMPARE(MessageBox::count(), ++boxes);
    QVERIFY(MessageBox::lastText().contains("missing.job\r\nファイルが見つかりません。"));
    QTest::qWait(50);
    QVERIFY(dialog && dialog->isVisible());
    // The operator types another name.
    dialog->findChild<QLineEdit *>("fileNameEdit")->setText("there.job");
    static_cast<QDialog *>(dialog.data())->accept();
    QTRY_COMPARE(chosen, QStringList({existing, existing}));
}

void TestJobSpace::otherCommands()
{
    WindowRig r;
    r.trigger("ActionSetting");
    // The editor gets the address of the configuration in use, not of a copy.
    QCOMPARE(r.editors.settingsRequests, QList<TJobProp *>{&r.ctx.Config});
    r.trigger("ActionVersion");
    auto *version = r.window.findChild<QDialog *>(QStringLiteral("TFormVersion"));
    QVERIFY(version);
    QTRY_VERIFY(version->isVisible());
    // Asked again while it is open (from the tray, say), the same dialog comes forward.
    r.trigger("ActionVersion");
    r.trigger("ActionVersion");
    QCOMPARE(r.window.findChildren<QDialog *>(QStringLiteral("TFormVersion")).size(), 1);
    QCOMPARE(version->windowModality(), Qt::WindowModal);
    QCOMPARE(version->findChild<QLineEdit *>(QStringLiteral("EditProductName"))->text(), QStringLiteral("Quorlin"));
    QVERIFY(!version->findChild<QLineEdit *>(QStringLiteral("EditCompanyName"))->text().isEmpty());
    QCOMPARE(version->findChild<QLineEdit *>(QStringLiteral("EditFileVersion"))->text(), versionText(programVersion()));
    QTest::keyClick(version, Qt::Key_Return); // "OK" is the default button
    // The dialog is deleted after it closes, through the event loop, so the test waits until it
    // can no longer be found.
    QTRY_VERIFY(!r.window.findChild<QDialog *>(QStringLiteral("TFormVersion")));
    // Without a version text, the four numbers.
    QCOMPARE(versionText({QString(), QString(), QString(), 2, 0, 1, 7}), QStringLiteral("2.0.1.7"));
    QSignalSpy quit(&r.window, &TFormJobSpace::quitRequested);
    r.trigger("ActionQuit");
    // The command only asks to quit by a signal; the window does not end the program itself, which
    // is why the test can go on afterwards.
    QCOMPARE(quit.size(), 1);
    // Nothing to hang up: the command is harmless.
    r.trigger("ActionCancelCall");
    QVERIFY(!r.engine.IsCalling());
}

// The effect is a word the test branches on or, for the two file commands, the title of the dialog
// that has to appear.
void TestJobSpace::shortcuts_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("effect");
    QTest::newRow("F3 adds") << QKeySequence(Qt::Key_F3) << "add";
    QTest::newRow("Alt+Enter edits") << QKeySequence(Qt::ALT | Qt::Key_Return) << "edit";
    QTest::newRow("Ctrl+D deletes") << QKeySequence(Qt::CTRL | Qt::Key_D) << "delete";
    QTest::newRow("F5 refreshes") << QKeySequence(Qt::Key_F5) << "refresh";
    QTest::newRow("Ctrl+O opens") << QKeySequence(Qt::CTRL | Qt::Key_O) << "ジョブファイルを開く";
    QTest::newRow("Ctrl+S saves") << QKeySequence(Qt::CTRL | Qt::Key_S) << "ジョブの保存";
    QTest::newRow("Alt+X quits") << QKeySequence(Qt::ALT | Qt::Key_X) << "quit";
}

// Sends the real key sequence to the active window, so that the binding of key and action is
// tested and not only the action.
void TestJobSpace::shortcuts()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, effect);
    WindowRig r;
    r.addJob(r.ctx.OutboxJobs, "A");
    r.addJob(r.ctx.OutboxJobs, "B");
    r.window.RefreshView();
    QVERIFY(r.show());
    r.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&r.window));
    r.list()->setFocus();
    r.selectRow(1);
    // The shortcut of a disabled action does nothing, so the states have to fit the selected row
    // before the key is sent.
    r.window.updateActions();
    QSignalSpy quit(&r.window, &TFormJobSpace::quitRequested);
    if (effect.startsWith("ジョブ"))
        FileDialog::setNextFileNames({}); // the dialog is answered with a cancel
    if (effect == "refresh")
        r.addJob(r.ctx.OutboxJobs, "C");

    QTest::keySequence(&r.window, keys);
    if (effect == "add" || effect == "edit") {
        QCOMPARE(r.editors.jobRequests.size(), 1);
        // Editing opens B, the job of the selected row 1. A new job starts with the current time
        // as its comment.
        QCOMPARE(r.editors.jobRequests.first().item->Comment, effect == "edit" ? "B" : DateTimeText(m_now));
        r.editors.answer(false);
    } else if (effect == "delete") {
        QCOMPARE(r.rows(), QStringList({"A"}));
    } else if (effect == "refresh") {
        QCOMPARE(r.rows(), QStringList({"A", "B", "C"}));
        QCOMPARE(r.selectedRow(), 1);
    } else if (effect == "quit") {
        QCOMPARE(quit.size(), 1);
    } else {
        QCOMPARE(FileDialog::lastTitle(), effect);
    }
}

// ---- showing, closing, layout ------------------------------------------------------

void TestJobSpace::closeHidesAndSavesLayout()
{
    QTemporaryDir dir;
    TJobProp config;
    Settings settings(config, dir.path());
    QVERIFY(settings.open(dir.path()));
    WindowRig r;
    r.window.setSettings(&settings);
    QVERIFY(r.show());
    // Collapsed so that the check after showing proves that the window opens the tree itself.
    r.tree()->collapseAll();
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);

    r.trigger("ActionFormClose");
    QVERIFY(r.window.isHidden());
    // By default Qt ends the program after this signal, so hiding the window must not cause it:
    // the program goes on running without a visible window.
    QCOMPARE(lastClosed.size(), 0);
    QCOMPARE(settings.store().rawValue("Manager\\FormVersion"), QString("0"));
    const int leftWidth = r.window.findChild<QSplitter *>("PanelMain")->sizes().first();
    QVERIFY(leftWidth >= 145);
    QCOMPARE(settings.store().rawValue("Manager\\PanelLeft_Width"), QString::number(leftWidth));
    QCOMPARE(settings.store().rawValue("Manager\\PanelHeader_Height"), QString("161"));
    // The stored list covers the columns hidden in the current folder as well; the outbox shows
    // two fewer than this.
    QCOMPARE(settings.store().rawValue("Manager\\ListView_Columns\\Count"), QString("8"));
    QCOMPARE(settings.store().rawValue("Manager\\ListView_Columns\\Item1\\Caption"), QString("電話番号"));
    QCOMPARE(settings.store().rawValue("Manager\\ListView_Columns\\Item4\\Width"), QString("0"));

    // Shown again: the tree is open and the layout is back.
    r.window.ActionFormShowExecute();
    QVERIFY(QTest::qWaitForWindowExposed(&r.window));
    QVERIFY(r.window.folderNode(Folder::Root)->isExpanded());
    r.window.close(); // the close box does the same
    QVERIFY(r.window.isHidden());
    QCOMPARE(lastClosed.size(), 0);
}

// With setCloseMinimizes on, closing leaves the window minimized instead of hidden, so that it can
// still be reached. The minimized state is waited for, because the window system decides when it
// takes effect.
void TestJobSpace::closeMinimizesWithoutTray()
{
    WindowRig r;
    r.window.setCloseMinimizes(true);
    QVERIFY(r.show());
    r.window.close();
    QVERIFY(!r.window.isHidden());
    QTRY_VERIFY(r.window.isMinimized());
    r.window.ActionFormShowExecute();
    QTRY_VERIFY(!r.window.isMinimized());
}

void TestJobSpace::toolBarHiddenAcrossRestart()
{
    QTemporaryDir dir;
    // One life of the program: settings read from the same folder, a window on them, the given
    // steps, and the end. Whatever one run finds from the run before can only have come through
    // the file.
    const auto run = [&](const std::function<void(WindowRig &)> &during) {
        TJobProp config;
        Settings settings(config, dir.path());
        QVERIFY(settings.open(dir.path()));
        {
            WindowRig r;
            r.window.setSettings(&settings);
            QVERIFY(r.show());
            during(r);
        } // destroyed while shown: the layout is saved
        // Flushed after the inner block, because the window writes its layout into the settings
        // when it is destroyed; an earlier flush would leave that out of the file.
        QVERIFY(settings.flush());
    };
    run([](WindowRig &r) {
        QVERIFY(r.window.findChild<QToolBar *>("ToolBarMain")->isVisible());
        r.trigger("ActionShowToolBar");
        QVERIFY(!r.action("ActionShowToolBar")->isChecked());
        QVERIFY(!r.window.findChild<QToolBar *>("ToolBarMain")->isVisible());
        // 222 and 203 are arbitrary widths, chosen only so that the next run can recognise them.
        r.list()->header()->resizeSection(0, 222);
        auto *panes = r.window.findChild<QSplitter *>("PanelMain");
        panes->setSizes({203, panes->width() - 203});
    });
    run([](WindowRig &r) {
        QVERIFY(!r.action("ActionShowToolBar")->isChecked());
        QVERIFY(r.window.findChild<QToolBar *>("ToolBarMain")->isHidden());
        QVERIFY(r.action("ActionShowStatusBar")->isChecked());
        QVERIFY(r.window.statusBar()->isVisible());
        QCOMPARE(r.columnWidth(JobListModel::ColComment), 222);
        QCOMPARE(r.window.findChild<QSplitter *>("PanelMain")->sizes().first(), 203);
        // Back on, it stays on.
        r.trigger("ActionShowToolBar");
        QVERIFY(r.window.findChild<QToolBar *>("ToolBarMain")->isVisible());
    });
    run([](WindowRig &r) { QVERIFY(r.window.findChild<QToolBar *>("ToolBarMain")->isVisible()); });
}

// The form version in the file is not a number. One box reports it, and the section's other values
// are left aside as well: the tool bar stays visible although the file switches it off.
void TestJobSpace::damagedLayoutIsReported()
{
    QTemporaryDir dir;
    writeSettingsFile(dir.path(), "[Manager]\r\nFormVersion=x\r\nActionShowToolBar_Checked=FALSE\r\nToolBarMain_Visible=FALSE\r\n");
    TJobProp config;
    Settings settings(config, dir.path());
    QVERIFY(settings.open(dir.path()));
    WindowRig r;
    r.window.setSettings(&settings);
    const int boxes = MessageBox::count();
    MessageBox::setNextAnswer(MessageBox::Answer::Ok);
    // The layout is read when the window is shown, so the box appears here and its answer has to
    // be set before.
    QVERIFY(r.show());
    QCOMPARE(MessageBox::count(), boxes + 1);
    QCOMPARE(MessageBox::lastText(), "'x' is not a valid integer value");
    QVERIFY(r.window.findChild<QToolBar *>("ToolBarMain")->isVisible()); // nothing of the section applied
}

// The window gets its command for the heartbeat list only once it is given the monitors. The list
// then follows them without being opened again.
void TestJobSpace::heartbeatMonitorsAreListed()
{
    WindowRig rig;
    QDateTime now = QDateTime::currentDateTimeUtc();
    rig.ctx.Config.HeartbeatMonitors = {QStringLiteral("watchdog=60,0,0311112222"), QStringLiteral("backup=600,0,0322223333")};
    JobService jobs(rig.ctx);
    HeartbeatMonitors monitors(rig.ctx, jobs);
    // The monitors get a clock of their own, which reads `now` by reference; moving that variable
    // forward is enough to let time pass. It is set before start, so that the waiting time is
    // counted from it.
    monitors.setClock([&now] { return now; });
    monitors.start();
    QVERIFY(!rig.action("ActionHeartbeats"));
    rig.window.setHeartbeats(&monitors);
    QAction *show = rig.action("ActionHeartbeats");
    QVERIFY(show);
    QVERIFY(rig.window.menuBar()->findChild<QMenu *>(QStringLiteral("MenuTool"))->actions().contains(show));
    show->trigger();
    auto *list = rig.window.findChild<HeartbeatList *>(QStringLiteral("FormHeartbeats"));
    QVERIFY(list && list->isVisible());
    QTreeWidget *view = list->view();
    QVERIFY(!view->accessibleName().isEmpty());
    QCOMPARE(view->topLevelItemCount(), 2);
    // Joins each monitor's name with the state kept in the item's data. The state there is a fixed
    // word, so the comparison does not depend on the text shown.
    const auto states = [view] {
        QStringList out;
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            out << view->topLevelItem(i)->text(0) + u'=' + view->topLevelItem(i)->data(0, Qt::UserRole).toString();
        return out;
    };
    QCOMPARE(states(), (QStringList{"watchdog=waiting", "backup=waiting"}));
    // The list follows the monitors: a ping, then one late.
    monitors.ping(QStringLiteral("backup"), QStringLiteral("test"));
    now = now.addSecs(61);
    // Announced before the check that causes it. Qt Test then keeps the warning out of the output
    // and fails the test if it does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("heartbeat monitor watchdog has had no ping since"));
    monitors.check();
    QCOMPARE(states(), (QStringList{"watchdog=late", "backup=fine"}));
    QVERIFY(!view->topLevelItem(1)->text(2).isEmpty()); // its last ping
    QCOMPARE(view->topLevelItem(0)->text(4), QStringLiteral("0311112222"));
}

// Makes the main function with a QApplication, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestJobSpace)
#include "tst_jobspace.moc"
