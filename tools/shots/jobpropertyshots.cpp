// Pictures of the job property dialog's pages with a sample job.
#include "datetime.h"
#include "job.h"
#include "jobpropertydialog.h"
#include "shotlanguage.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>

#include <cstdio>

namespace {

// Fills a new job in the given list and returns a pointer to it; the list has to outlive any use
// of that pointer.
TJobItem *sampleJob(TJob &list)
{
    TJobItem *job = list.NewItem();
    const QDate today(2026, 4, 1);
    job->Comment = sample("設備点検の一斉連絡", "Maintenance call-out");
    job->StartTime = toTDateTime(QDateTime(today, QTime(9, 0)));
    job->EndTime = toTDateTime(QDateTime(today, QTime(18, 0)));
    // The first call is due at 09:00, one hour after the 08:00 clock that shootJobProperty() sets.
    job->NextTime = job->StartTime;
    job->CallInterval = 3600;
    job->OffHookTimeOut = 30;
    job->Status = jsStart;
    job->NumberList = QStringList{QStringLiteral("03-1234-5678"), QStringLiteral("090-1111-2222"),
                                  QStringLiteral("sip:duty@pbx.example.org")};
    job->WaveMessages.MainMessage = {QStringLiteral("/srv/quorlin/chime.wav"), QStringLiteral("$0"),
                                     QStringLiteral("$1")};
    job->SpeechMessage = sample("本日十時から設備点検を行います。\r\n終わりましたら 9 と # を押してください。\r\n",
                                "The maintenance starts at ten today.\r\nWhen it is done, press 9 and #.\r\n");
    job->SpecializeOpenning = true;
    job->OpenningInterval = 600;
    job->OpenningCount = 2;
    job->EnableEndingNotice = true;
    job->EndingMailAddress = QStringLiteral("duty@example.org");
    return job;
}

} // namespace

void shootJobProperty(const QString &outDir)
{
    // A steady cursor and a fixed "now", so that the pictures, the call times included, come out the same every time.
    QApplication::setCursorFlashTime(0);
    // Set before the dialog is created, so that it already sees the fixed time while it is being
    // built.
    setClock([] { return toTDateTime(QDateTime(QDate(2026, 4, 1), QTime(8, 0))); });
    // The list holds a pointer to this object, so it must stay alive as long as the list and the
    // dialog.
    TJobProp config = TJobProp::ConfigDefaults();
    config.WaveMessages.RegistedMessage = {sample("1 を押してください", "Please press 1"), sample("停止しました", "Stopped")};
    TJob list(&config);
    TFormJobProperty *dialog = EditJobProperties(nullptr, sampleJob(list), false, {});
    // Found by object name, which has to match the one the dialog gives its tab widget.
    auto *pages = dialog->findChild<QTabWidget *>(QStringLiteral("PageControl"));
    // Indexed by page number, so adding or moving a page in the dialog needs the same change here.
    static const char *const names[] = {"job-1-numbers", "job-2-main-message", "job-3-custom-message", "job-4-extended"};
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        // Let the window system map and lay the window out before it is painted.
        for (int k = 0; k < 5; ++k)
            QApplication::processEvents();
        const QString file = QDir(outDir).filePath(QLatin1String(names[i]) + QStringLiteral(".png"));
        // A picture that cannot be saved is reported and the loop goes on with the next page.
        if (!dialog->grab().save(file))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        else
            std::printf("%s\n", qPrintable(file));
    }
    // Nothing else here frees the dialog, and it goes while the job list and configuration it was
    // opened with still exist.
    delete dialog;
    // Removes the fixed clock, so that later code in the process does not stay at 08:00.
    setClock({});
}
