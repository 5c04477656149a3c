/*
 * Reads and raises the process's soft limit of open files and derives a connection count from it.
 * connectionBudget reads the limit afresh, so raiseLimit has to run first to have an effect on it.
 */
#include "fdlimit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>

namespace Descriptors {

long raiseLimit(QString *note)
{
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return 1024;
    if (rl.rlim_cur < rl.rlim_max) {
        const rlim_t before = rl.rlim_cur;
        rl.rlim_cur = rl.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) {
            if (note)
                *note = QStringLiteral("the limit of open files stays at %1 (raising it to %2 failed: %3)")
                            .arg(before).arg(rl.rlim_max).arg(QString::fromLocal8Bit(std::strerror(errno)));
            // The limit did not change, so the return value must be the old one.
            rl.rlim_cur = before;
        }
    }
    return rl.rlim_cur == RLIM_INFINITY ? 1L << 20 : long(rl.rlim_cur);
}

long limit()
{
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return 1024;
    return rl.rlim_cur == RLIM_INFINITY ? 1L << 20 : long(rl.rlim_cur);
}

long connectionBudget(long ceiling)
{
    // A limit of 1024 leaves 768, which a ceiling of 500 cuts to 500; a limit of 256 leaves 0,
    // which becomes 16.
    return std::clamp(limit() - Reserve, 16L, std::max(16L, ceiling));
}

} // namespace Descriptors
