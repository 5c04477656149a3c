#include "callhistory.h"
#include "calllog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {
// One attempt is one line: a tab or line break inside a field would split it.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c.unicode() < 0x20)
            c = u' ';
    return text;
}

// ISO 8601 with the offset from UTC, whatever the locale: scripts read this file.
QString isoDateTime(TDateTime t)
{
    const QString text = IsoDateTimeText(t);
    return text.isEmpty() ? QStringLiteral("-") : text;
}
} // namespace

QString CallHistory::formatLine(TDateTime start, const QString &number, const QString &outcome,
                                double connectedSeconds)
{
    return isoDateTime(start) + u'\t' + oneLine(number) + u'\t' + oneLine(outcome) + u'\t'
        + QString::number(connectedSeconds, 'f', 1);
}

void CallHistory::append(TDateTime start, const QString &number, const QString &outcome,
                         double connectedSeconds) const
{
    if (m_fileName.isEmpty())
        return;
    auto warn = [this](int err) {
        qCWarning(lcCall).noquote() << "cannot write the call history" << m_fileName << ":"
                                    << QString::fromLocal8Bit(std::strerror(err)) << "- this attempt is not recorded";
    };
    const int fd = ::open(QFile::encodeName(m_fileName).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        warn(errno);
        return;
    }
    // A line is added whole or not at all: one cut short (a full disk, a size
    // limit) is taken back, so that the lines before it stay as they were.
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    const QByteArray line = (formatLine(start, number, outcome, connectedSeconds) + u'\n').toUtf8();
    qsizetype done = 0;
    int err = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    if (err != 0) {
        if (before >= 0 && done > 0 && ::ftruncate(fd, before) != 0)
            qCWarning(lcCall).noquote() << "the call history" << m_fileName << "ends in a partial line";
        warn(err);
    }
    ::close(fd);
}
