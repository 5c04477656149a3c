// A job's own message list, as the job dialog shows it, across restarts.

#include "context.h"
#include "jobfile.h"
#include "jobpropertydialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

class TestJobDialogMessages : public QObject
{
    Q_OBJECT

private slots:
    void ownListSurvivesRestarts();
};

namespace {

const TDateTime FixedNow = 46157.375; // 2026-05-15 09:00 local time

/** The entries the dialog shows in its message list for `item`, after OK when `ok`. */
QStringList shownEntries(TJobItem *item, bool ok)
{
    QWidget window;
    window.show();
    bool done = false;
    QPointer<TFormJobProperty> dialog = EditJobProperties(&window, item, false, [&](bool) { done = true; });
    if (!dialog)
        return {QStringLiteral("no dialog")};
    QStringList out;
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("ListBoxMainMsg"));
    for (int i = 0; list && i < list->count(); ++i)
        out << list->item(i)->text();
    if (ok) {
        auto *button = dialog->findChild<QAbstractButton *>(QStringLiteral("ButtonOK"));
        QTest::mouseClick(button, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return done; }, 5000))
            out << QStringLiteral("OK did not close the dialog");
    }
    delete dialog;
    return out;
}

} // namespace

void TestJobDialogMessages::ownListSurvivesRestarts()
{
    setClock([] { return FixedNow; });
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("Quorlin.job"));
    const QStringList settingsList{QStringLiteral("$0"), QStringLiteral("9 と # を押してください")};
    const QStringList ownList{QStringLiteral("/tmp/案内.wav"), QStringLiteral("$0")};

    {
        Context run;
        run.Config.WaveMessages.MainMessage = settingsList;
        TJobItem *own = run.OutboxJobs.NewItem();
        own->WaveMessages.MainMessage = ownList;
        run.OutboxJobs.NewItem(); // a job that keeps the settings' list
        JobFile::Write(run, jobFile);
    }
    // Two restarts, the first with an unchanged OK in between.
    for (bool ok : {true, false}) {
        Context run;
        run.Config.WaveMessages.MainMessage = settingsList;
        JobFile::Read(run, jobFile);
        QCOMPARE(run.OutboxJobs.Count(), 2);
        QCOMPARE(shownEntries(run.OutboxJobs.Items(0), ok), ownList);
        QCOMPARE(shownEntries(run.OutboxJobs.Items(1), ok), settingsList);
        if (ok)
            JobFile::Write(run, jobFile);
    }
    setClock({});
}

QTEST_MAIN(TestJobDialogMessages)
#include "tst_jobdialogmessages.moc"
