#include "context.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QMetaObject>

Q_LOGGING_CATEGORY(lcCore, "quorlin.core")

void HeadlessView::ShowStatus(const QString &text)
{
    // A status line shows its text until the next; the log says it once.
    if (!text.isEmpty() && text != m_last)
        qCInfo(lcCore).noquote() << escapedText(text); // it may hold a client's text: one line, controls escaped
    m_last = text;
}

Context::Context(QObject *parent)
    : QObject(parent)
{
    OutboxJobs.setChangeHook([this] { JobsChanged(); });
    SentJobs.setChangeHook([this] { JobsChanged(); });
}

Context::~Context()
{
    OutboxJobs.setChangeHook({});
    SentJobs.setChangeHook({});
    // Queue copies go first: their parents live in the other two lists.
    SendQueue.Clear();
    OutboxJobs.Clear();
    SentJobs.Clear();
}

QString Context::dataFile(const QString &name) const
{
    return QDir(DataDir).filePath(name);
}

void Context::RequestTerminate()
{
    // The run ends from this moment for the call sequence and the ticks, which
    // may resume before the request is taken from the queue.
    m_quitting = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_terminated)
                return;
            m_terminated = true;
            emit terminating();
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

void Context::setView(JobView *view)
{
    m_view = view ? view : &m_headless;
}

QString JobLogLine(TDateTime now, const QString &text)
{
    return DateTimeText(now) + u' ' + text;
}

void Context::JobsChanged()
{
    emit jobsChanged();
}

void Context::WriteLog(TJobItem *item, const QString &text)
{
    ShowStatus(text);
    if (!item)
        return;
    // A call's lines go to its job as they happen, so that the job's log keeps
    // the order of events (a stop or a resolve during the call lands between
    // them) and the next save holds what the call has done so far.
    // The copy keeps them as well: they are what its call wrote.
    const QString line = JobLogLine(Now(), text);
    item->Log.append(line);
    TJobItem *job = item->Job() == &SendQueue ? item->Parent() : item;
    if (job && job != item)
        job->Log.append(line);
    if (job)
        JobsChanged();
    TJobItem *selected = m_view->SelectedItem();
    if (selected && (selected == item || (item == CurrentItem && item->Parent() == selected)))
        m_view->ShowConsole(LiveLog(*selected));
}

QStringList Context::LiveLog(const TJobItem &item) const
{
    // A call's lines are in its job's log as they are written.
    return item.Log.toStringList();
}

void Context::ShowStatus(const QString &text)
{
    m_view->ShowStatus(text);
}

void Context::RefreshView()
{
    m_view->RefreshView();
}

void Context::PostRefreshView()
{
    QMetaObject::invokeMethod(this, [this] { RefreshView(); }, Qt::QueuedConnection);
}

void Context::ReportError(const QString &text)
{
    if (errorReporter)
        errorReporter(text);
    else
        qCWarning(lcCore).noquote() << escapedText(text);
}
