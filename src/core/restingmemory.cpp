#include "restingmemory.h"

#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

Q_LOGGING_CATEGORY(lcMemory, "quorlin.memory", QtInfoMsg)

namespace MappedFilePages {
namespace {

struct Mapping
{
    quintptr start = 0;
    quintptr end = 0;
    bool candidate = false; // a read-only mapping of a regular file
    qint64 rssKb = 0;
    qint64 anonymousKb = -1; // not seen yet
    bool pinned = false;     // locked, or memory of a device
};

bool hasFlag(const char *flags, const char *flag)
{
    // "VmFlags: rd ex mr mw me sd": two-letter words separated by spaces
    for (const char *p = flags; (p = std::strstr(p, flag)); p += 2) {
        if ((p == flags || p[-1] == ' ') && (p[2] == ' ' || p[2] == '\n' || p[2] == '\0'))
            return true;
    }
    return false;
}

bool releasable(const Mapping &m)
{
    // A private mapping that holds a copied page (anything written before the
    // mapping was made read-only) would lose the copy: such a mapping stays.
    return m.candidate && !m.pinned && m.anonymousKb == 0 && m.rssKb > 0;
}

} // namespace

Released release()
{
    Released result;
    FILE *smaps = std::fopen("/proc/self/smaps", "re");
    if (!smaps)
        return result;
    Mapping current;
    char *line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, smaps) > 0) {
        unsigned long start = 0, end = 0, inode = 0;
        char perms[5] = {};
        int pathAt = 0;
        // "start-end perms offset dev inode path"
        if (std::sscanf(line, "%lx-%lx %4s %*x %*x:%*x %lu %n", &start, &end, perms, &inode, &pathAt) >= 4) {
            current = Mapping{};
            current.start = start;
            current.end = end;
            const char *path = pathAt > 0 ? line + pathAt : "";
            const bool readable = perms[0] == 'r' || perms[2] == 'x';
            current.candidate = inode != 0 && path[0] == '/' && std::strncmp(path, "/dev/", 5) != 0
                && readable && perms[1] != 'w';
            continue;
        }
        if (std::strncmp(line, "Rss:", 4) == 0) {
            current.rssKb = std::strtoll(line + 4, nullptr, 10);
        } else if (std::strncmp(line, "Anonymous:", 10) == 0) {
            current.anonymousKb = std::strtoll(line + 10, nullptr, 10);
        } else if (std::strncmp(line, "VmFlags:", 8) == 0) {
            // The last line of a mapping's entry: decided now, so that as
            // little time as possible passes between reading the mapping's
            // state and giving its pages back.
            current.pinned = hasFlag(line + 8, "lo") || hasFlag(line + 8, "io") || hasFlag(line + 8, "pf");
            if (releasable(current)
                && madvise(reinterpret_cast<void *>(current.start), current.end - current.start, MADV_DONTNEED) == 0) {
                result.bytes += current.rssKb * 1024;
                ++result.regions;
            }
            current = Mapping{};
        }
    }
    std::free(line);
    std::fclose(smaps);
    return result;
}

} // namespace MappedFilePages

RestingMemory::RestingMemory(QObject *parent)
    : QObject(parent)
{
    m_rest.setSingleShot(true);
    m_rest.setTimerType(Qt::CoarseTimer);
    m_rest.setInterval(DefaultRestMs);
    connect(&m_rest, &QTimer::timeout, this, &RestingMemory::onRest);
}

void RestingMemory::start()
{
    if (!m_busy)
        m_rest.start();
}

void RestingMemory::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_rest.stop();
    else
        m_rest.start();
}

void RestingMemory::setRestMs(int ms)
{
    m_rest.setInterval(ms);
}

void RestingMemory::onRest()
{
    if (m_busy)
        return;
    const MappedFilePages::Released r = MappedFilePages::release();
    qCDebug(lcMemory).noquote() << QStringLiteral("at rest: %1 MB of mapped files given back (%2 mappings)")
                                       .arg(double(r.bytes) / (1024 * 1024), 0, 'f', 1)
                                       .arg(r.regions);
    emit released(r.bytes, r.regions);
}
