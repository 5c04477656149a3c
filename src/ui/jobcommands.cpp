// The job manager window's commands: the handlers behind its actions and the
// drop of a job on a folder. What they do to the jobs is the job rules'; the
// window adds the selection, the boxes and the refresh.

#include "jobspace.h"

#include "callengine.h"
#include "filedialog.h"
#include "jobeditors.h"
#include "jobconsole.h"
#include "jobfile.h"
#include "jobjournal.h"
#include "jobspacetext.h"
#include "messagebox.h"
#include "textcodec.h"

#include <QSaveFile>

namespace {

const char *const DeleteRefusedText = QT_TRANSLATE_NOOP("JobSpace", "キューの中に関連するジョブアイテムが存在するため削除できません。");
// Reading a job file replaces the jobs whose copies are queued: the call in
// progress would lose its job, and the same job would be queued again at once.
const char *const OpenRefusedText = QT_TRANSLATE_NOOP("JobSpace",
                                                      "送信キューにジョブアイテムが残っているため、ジョブファイルを開けません。\r\n"
                                                      "送信キューが空になってから開いてください。");

const char *const OpenTitle = QT_TRANSLATE_NOOP("JobSpace", "ジョブファイルを開く");
const char *const SaveTitle = QT_TRANSLATE_NOOP("JobSpace", "ジョブの保存");
const char *const JobFilter = QT_TRANSLATE_NOOP("JobSpace", "ジョブファイル(*.job);;すべてのファイル(*.*)");
const QString JobSuffix = QStringLiteral("job");
const char *const LogSaveTitle = QT_TRANSLATE_NOOP("JobSpace", "ログの保存");
const char *const LogFilter = QT_TRANSLATE_NOOP("JobSpace", "ログ(*.log);;すべてのファイル(*.*)");
const QString LogSuffix = QStringLiteral("log");
const char *const CannotCreateText = QT_TRANSLATE_NOOP("JobSpace", "ファイル %1 を作成できません");
const char *const WriteErrorText = QT_TRANSLATE_NOOP("JobSpace", "ストリームへの書き込みエラー");
const char *const NotStoredText = QT_TRANSLATE_NOOP("JobSpace", "ジョブを保存できませんでした。\r\n%1");

} // namespace

template<typename F>
void TFormJobSpace::guarded(F &&command)
{
    try {
        command();
    } catch (const std::exception &e) {
        MessageBox::error(this, errorText(e));
    }
}

void TFormJobSpace::ActionFileOpenExecute()
{
    if (m_ctx.SendQueue.Count() > 0) {
        MessageBox::warning(this, JobSpaceText::tr(OpenRefusedText));
        return;
    }
    FileDialog::setStartFolder(m_ctx.DataDir);
    FileDialog::getOpenFileName(this, JobSpaceText::tr(OpenTitle), JobSpaceText::tr(JobFilter), [self = QPointer(this)](const QString &fileName) {
        if (!self)
            return;
        // A job may have come due while the dialog was open.
        if (self->m_ctx.SendQueue.Count() > 0) {
            MessageBox::warning(self, JobSpaceText::tr(OpenRefusedText));
            return;
        }
        self->guarded([&] { JobFile::Read(self->m_ctx, fileName); });
    });
}

void TFormJobSpace::ActionFileSaveExecute()
{
    FileDialog::setStartFolder(m_ctx.DataDir);
    FileDialog::getSaveFileName(this, JobSpaceText::tr(SaveTitle), JobSpaceText::tr(JobFilter), JobSuffix,
                                [self = QPointer(this)](const QString &fileName) {
        if (self)
            self->guarded([&] { JobFile::Write(self->m_ctx, fileName); });
    });
}

void TFormJobSpace::ActionLogSaveExecute()
{
    FileDialog::setStartFolder(m_ctx.DataDir);
    FileDialog::getSaveFileName(this, JobSpaceText::tr(LogSaveTitle), JobSpaceText::tr(LogFilter), LogSuffix,
                                [self = QPointer(this)](const QString &fileName) {
        if (self)
            self->logSaveTo(fileName);
    });
}

void TFormJobSpace::logSaveTo(const QString &fileName)
{
    // The console as it reads now: one CP932 line ending in CR LF per line shown.
    QStringList lines = m_console->toPlainText().split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += toAnsi(line) + "\r\n";
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        MessageBox::error(this, JobSpaceText::tr(CannotCreateText).arg(fileName));
        return;
    }
    if (file.write(bytes) != bytes.size() || !file.commit())
        MessageBox::error(this, JobSpaceText::tr(WriteErrorText));
}

bool TFormJobSpace::storeJob(TJobItem &item, std::function<void()> retry)
{
    QString why;
    if (!m_ctx.Journal || m_ctx.Journal->commit({&item}, &why))
        return true;
    // The operator sees what failed and gets the dialog again with the values entered.
    MessageBox::error(this, JobSpaceText::tr(NotStoredText).arg(why), std::move(retry));
    return false;
}

void TFormJobSpace::ActionJobAddExecute()
{
    // The new job waits outside the run's lists until the operator confirms
    // it: nothing (a save at Quit, the scheduler) sees a job not yet made.
    addJob(m_newJobs.NewItem());
}

void TFormJobSpace::addJob(TJobItem *item)
{
    m_editors.EditJobProperties(this, item, false, [self = QPointer(this), ref = TJobItemRef(item)](bool written) {
        if (!self || !ref)
            return;
        if (!written) {
            delete ref.get();
        } else {
            // It joins the outbox once it is on disk: until then no call is made for it.
            ref->SetJob(&self->m_ctx.OutboxJobs);
            TJobItem *job = ref.get();
            if (!self->storeJob(*job, [self, ref] {
                    if (self && ref)
                        self->addJob(ref.get());
                }))
                job->SetJob(&self->m_newJobs);
        }
        self->RefreshView();
    });
}

void TFormJobSpace::ActionJobEditExecute()
{
    TJobItem *item = SelectedItem();
    if (!item)
        return;
    const bool readOnly = currentFolder() != Folder::Outbox;
    editJob(item, readOnly);
}

void TFormJobSpace::editJob(TJobItem *item, bool readOnly)
{
    m_editors.EditJobProperties(this, item, readOnly, [self = QPointer(this), ref = TJobItemRef(item), readOnly](bool written) {
        if (!self)
            return;
        // Edited in place: the values stay on the job (the next full save holds
        // them); when they could not be committed the dialog opens again on them.
        if (written && ref)
            self->storeJob(*ref.get(), [self, ref, readOnly] {
                if (self && ref)
                    self->editJob(ref.get(), readOnly);
            });
        self->RefreshView();
    });
}

void TFormJobSpace::ActionJobDeleteExecute()
{
    const Folder folder = currentFolder();
    TJobItem *item = SelectedItem();
    if (!item || (folder != Folder::Outbox && folder != Folder::Sent))
        return;
    if (!m_rules.deleteJob(*item)) {
        MessageBox::warning(this, JobSpaceText::tr(DeleteRefusedText));
        return;
    }
    RefreshView();
}

void TFormJobSpace::ActionQueueDeleteExecute()
{
    if (currentFolder() == Folder::Queue)
        queueDelete(SelectedItem());
}

void TFormJobSpace::queueDelete(TJobItem *item)
{
    if (m_rules.removeFromQueue(item))
        RefreshView();
}

void TFormJobSpace::ActionJobCopyExecute()
{
    const Folder folder = currentFolder();
    TJobItem *item = SelectedItem();
    if (!item || (folder != Folder::Outbox && folder != Folder::Sent))
        return;
    if (!m_clipboardItem)
        m_clipboardItem = m_clipboardJobs.NewItem();
    m_clipboardItem->CopyFrom(*item);
    scheduleActionUpdate();
}

void TFormJobSpace::ActionJobPasteExecute()
{
    if (!m_clipboardItem)
        return;
    // Into the outbox, whatever folder is shown.
    m_rules.paste(*m_clipboardItem);
    RefreshView();
}

void TFormJobSpace::setJobStatus(TJobStatus status)
{
    TJobItem *item = SelectedItem();
    if (!item)
        return;
    m_rules.setStatus(*item, status);
    RefreshView();
}

void TFormJobSpace::ActionJobStartExecute()
{
    if (jobStatusUpdate(jsStart))
        setJobStatus(jsStart);
}

void TFormJobSpace::ActionJobPauseExecute()
{
    if (jobStatusUpdate(jsPause))
        setJobStatus(jsPause);
}

void TFormJobSpace::ActionJobStopExecute()
{
    // The operator's Stop changes the job's status only: a copy of the job
    // already in the send queue keeps its own status and is still called, and
    // a call in progress goes on. A stop through the bus or HTTP
    // (JobService::stopJob) also ends that call and stops that copy, as a
    // program has no other way to; the operator has ActionCancelCall and
    // ActionQueueDelete for them.
    if (jobStatusUpdate(jsStop))
        setJobStatus(jsStop);
}

void TFormJobSpace::ActionCancelCallExecute()
{
    m_engine.HangUp();
}

void TFormJobSpace::ActionSettingExecute()
{
    m_editors.EditSettings(this, m_ctx.Config, [](bool) {});
}

void TFormJobSpace::TreeViewDragDrop(QTreeWidgetItem *node)
{
    dropJob(SelectedItem(), node);
}

void TFormJobSpace::dropJob(TJobItem *job, QTreeWidgetItem *node)
{
    if (!node || !job)
        return;
    TJob *target = nullptr;
    switch (folderOf(node)) {
    case Folder::Outbox: target = &m_ctx.OutboxJobs; break;
    case Folder::Sent: target = &m_ctx.SentJobs; break;
    case Folder::Queue: target = &m_ctx.SendQueue; break;
    default: break; // the root takes nothing, and takes a copy out of the queue
    }
    m_rules.drop(*job, target);
    RefreshView();
}
