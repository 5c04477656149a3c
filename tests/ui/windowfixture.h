#pragma once
// The job manager window on a simulated line, with the editing dialogs
// answered by the test and the version dialog recorded.

#include "callengine.h"
#include "context.h"
#include "foldertree.h"
#include "jobeditors.h"
#include "joblistmodel.h"
#include "jobspace.h"
#include "scheduler.h"
#include "simline.h"
#include "simspeech.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <functional>

/** The editing dialogs: each request waits until the test answers it. */
class FakeEditors : public JobEditors
{
public:
    struct Request
    {
        TJobItemRef item;
        bool readOnly = false;
        std::function<void(bool)> done;
    };

    void EditJobProperties(QWidget *, TJobItem *item, bool readOnly, std::function<void(bool)> done) override
    {
        jobRequests.append({TJobItemRef(item), readOnly, std::move(done)});
    }
    void EditSettings(QWidget *, TJobProp &config, std::function<void(bool)> done) override
    {
        settingsRequests.append(&config);
        done(false);
    }

    /** Closes the oldest open job dialog with `written`. */
    void answer(bool written)
    {
        QVERIFY(!jobRequests.isEmpty());
        Request r = jobRequests.takeFirst();
        r.done(written);
    }

    QList<Request> jobRequests;
    QList<TJobProp *> settingsRequests;
};

/** The window over a fresh context; the timers are not started. */
struct WindowRig
{
    QTemporaryDir dir;
    Context ctx;
    SimLine line;
    SimSpeech speech;
    CallEngine engine{ctx, line, speech};
    Scheduler scheduler{ctx, engine};
    FakeEditors editors;
    TFormJobSpace window{ctx, engine, scheduler, editors};

    WindowRig() { ctx.DataDir = dir.path(); }

    TJobItem *addJob(TJob &list, const QString &comment, TJobStatus status = jsStop, TJobExitCode code = jeNone)
    {
        TJobItem *job = list.NewItem();
        job->Comment = comment;
        job->Status = status;
        job->ExitCode = code;
        job->NumberList = {QStringLiteral("sim:answer=1")};
        job->Log = {comment + QStringLiteral(" log")};
        return job;
    }

    QAction *action(const char *name) const { return window.action(QString::fromLatin1(name)); }
    /** Chooses a command as the operator would: once its enabling has been brought up to date. */
    void trigger(const char *name)
    {
        QAction *a = action(name);
        QVERIFY2(a, name);
        window.updateActions();
        a->trigger();
    }
    QTreeView *list() const { return window.findChild<QTreeView *>(QStringLiteral("ListView")); }
    FolderTree *tree() const { return window.findChild<FolderTree *>(QStringLiteral("TreeView")); }
    QPlainTextEdit *console() const { return window.findChild<QPlainTextEdit *>(QStringLiteral("MemoConsole")); }
    QLabel *status() const { return window.findChild<QLabel *>(QStringLiteral("StatusPanel")); }
    /** What the list shows: its rows, and its columns but those of width 0. */
    QAbstractItemModel *model() const { return list()->model(); }
    /** Every column of the rows, shown or not. */
    JobListModel *source() const { return window.findChild<JobListModel *>(); }
    /** The columns the list shows, in order. */
    QList<int> shownColumns() const
    {
        QList<int> columns;
        for (int section = 0; section < model()->columnCount(); ++section)
            columns << model()->headerData(section, Qt::Horizontal, JobListModel::ColumnRole).toInt();
        return columns;
    }
    /** The width of a column as the list shows it; 0 when it is not shown. */
    int columnWidth(int column) const
    {
        const int section = shownColumns().indexOf(column);
        return section < 0 ? 0 : list()->header()->sectionSize(section);
    }

    /** The comments of the rows, in order. */
    QStringList rows() const
    {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r)
            out << model()->index(r, JobListModel::ColComment).data().toString();
        return out;
    }
    int selectedRow() const
    {
        const QModelIndexList selected = list()->selectionModel()->selectedRows();
        return selected.size() == 1 ? selected.first().row() : -1;
    }
    void selectRow(int row) const
    {
        list()->selectionModel()->setCurrentIndex(model()->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QString cell(int row, int column) const { return source()->index(row, column).data().toString(); }

    /** Where the node of a folder caption is, on the screen. */
    QPoint nodeCenter(const QString &caption) const
    {
        QTreeWidgetItem *node = tree()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive).value(0);
        return node ? tree()->viewport()->mapToGlobal(tree()->visualItemRect(node).center()) : QPoint();
    }

    /**
     * Presses row `row`, moves it beyond the drag distance, runs `whileHeld`
     * and lets it go at `targetGlobal`, as the operator's mouse would.
     */
    void dragRow(int row, const QPoint &targetGlobal, const std::function<void()> &whileHeld = {}) const
    {
        QWidget *viewport = list()->viewport();
        const QPoint start = list()->visualRect(model()->index(row, 0)).center();
        const QPoint target = viewport->mapFromGlobal(targetGlobal);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        QTest::mouseMove(viewport, start + QPoint(0, 3));
        if (whileHeld)
            whileHeld();
        QTest::mouseMove(viewport, target);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, target);
    }

    /** Shows the window and waits until it can be seen. */
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};
