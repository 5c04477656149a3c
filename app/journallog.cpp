/*
 * Writes log messages to standard error, marking every line with a syslog priority when that
 * stream is the journal's. install() decides this once and keeps the answer in g_toJournal. From
 * then on Qt's messages pass through journalHandler() and the program's own through print(), both
 * by way of withPriority() and write(). Without the journal, Qt's handler stays in place and
 * print() writes plain text.
 */
#include "journallog.h"

#include <QLoggingCategory>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace JournalLog {

namespace {
bool g_toJournal = false;

void write(const QByteArray &bytes)
{
    // One write a message, so that lines of messages from two threads never mix.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void journalHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString formatted = qFormatLogMessage(type, context, message);
    if (formatted.isNull())
        return;
    write(withPriority(priorityOf(type), formatted.toLocal8Bit()));
}
} // namespace

bool stderrIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    // An unset variable reads as empty, so no colon is found and the answer is no.
    const qsizetype colon = stream.indexOf(':');
    if (colon <= 0)
        return false;
    bool devOk = false;
    bool inoOk = false;
    const qulonglong dev = stream.left(colon).toULongLong(&devOk);
    const qulonglong ino = stream.mid(colon + 1).toULongLong(&inoOk);
    struct stat st {};
    if (!devOk || !inoOk || ::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return qulonglong(st.st_dev) == dev && qulonglong(st.st_ino) == ino;
}

void install()
{
    g_toJournal = stderrIsJournal();
    if (g_toJournal)
        qInstallMessageHandler(journalHandler);
}

QByteArray withPriority(int priority, const QByteArray &text)
{
    const QByteArray prefix = '<' + QByteArray::number(priority) + '>';
    QByteArray out;
    qsizetype start = 0;
    // With priority 4, "a\nb\n" becomes "<4>a\n<4>b\n": the last newline opens no further line,
    // while an empty line in the middle keeps its own prefix.
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        out += prefix + text.mid(start, end - start) + '\n';
        start = end + 1;
    }
    // Empty text still gives one line, holding just the prefix.
    if (out.isEmpty())
        out = prefix + '\n';
    return out;
}

int priorityOf(QtMsgType type)
{
    // The priorities that Qt's own journald backend gives.
    switch (type) {
    case QtDebugMsg: return Debug;
    case QtInfoMsg: return Info;
    case QtWarningMsg: return Warning;
    case QtCriticalMsg: return Critical;
    case QtFatalMsg: return Alert;
    }
    return Info;
}

void print(int priority, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    if (g_toJournal)
        write(withPriority(priority, bytes));
    else
        write(bytes.endsWith('\n') ? bytes : bytes + '\n');
}

} // namespace JournalLog
