#pragma once
// What a running process holds, read from /proc while it runs.

#include <QDir>
#include <QFile>
#include <QString>

#include <QStringList>

#include <unistd.h>

/** Resident memory of `pid` in KiB (VmRSS), or -1 when it is gone. */
inline long residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

/** Open file descriptors of `pid`, or -1 when it is gone. */
inline int openDescriptors(qint64 pid)
{
    const QDir fd(QStringLiteral("/proc/%1/fd").arg(pid));
    if (!fd.exists())
        return -1;
    return int(fd.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

/** What each open descriptor is ("socket:[…]", a path), sorted: for telling what grew. */
inline QStringList descriptorTargets(qint64 pid)
{
    QStringList out;
    const QDir fd(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &name : fd.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[512];
        const ssize_t n = ::readlink(QFile::encodeName(fd.filePath(name)).constData(), target, sizeof target - 1);
        out << (n > 0 ? QString::fromLocal8Bit(target, n) : QStringLiteral("?"));
    }
    out.sort();
    return out;
}
