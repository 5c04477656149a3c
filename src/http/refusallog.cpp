#include "refusallog.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace {

// Addresses kept at most: a flood from many addresses keeps a bounded table.
constexpr qsizetype MaxEntries = 4096;

} // namespace

RefusalLog::RefusalLog(std::function<qint64()> clock)
    : m_clock(std::move(clock))
{
    m_elapsed.start();
    if (!m_clock)
        m_clock = [this] { return m_elapsed.elapsed(); };
}

void RefusalLog::refused(int status, const QString &reason, const QHostAddress &peer)
{
    const qint64 now = m_clock();
    const QString address = peer.isNull() ? QStringLiteral("(unknown)") : peer.toString();
    const QString key = QString::number(status) + u' ' + address;
    auto it = m_entries.find(key);
    if (it != m_entries.end() && now - it->loggedAt < IntervalMs) {
        ++it->leftOut;
        return;
    }
    if (it == m_entries.end()) {
        if (m_entries.size() >= MaxEntries) {
            // The entries of the last minute stay; older ones have nothing left to say.
            for (auto e = m_entries.begin(); e != m_entries.end();)
                e = now - e->loggedAt >= IntervalMs ? m_entries.erase(e) : std::next(e);
            if (m_entries.size() >= MaxEntries)
                return;
        }
        it = m_entries.insert(key, Entry{});
    }
    const int leftOut = it->leftOut;
    *it = Entry{now, 0};
    QString line = QStringLiteral("refused a request from %1: %2 %3").arg(address).arg(status).arg(reason.left(200));
    if (leftOut > 0)
        line += QStringLiteral(" (and %1 more like it from this address in the last minute)").arg(leftOut);
    qCWarning(lcHttp).noquote() << line;
}
