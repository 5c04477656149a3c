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

static QString addressOf(const QHostAddress &peer)
{
    return peer.isNull() ? QStringLiteral("(unknown)") : peer.toString();
}

void RefusalLog::refused(int status, const QString &reason, const QHostAddress &peer)
{
    log(QString::number(status), peer,
        QStringLiteral("refused a request from %1: %2 %3").arg(addressOf(peer)).arg(status).arg(reason.left(200)));
}

void RefusalLog::handshakeFailed(const QString &reason, const QHostAddress &peer)
{
    log(QStringLiteral("tls"), peer, QStringLiteral("TLS handshake with %1 failed: %2").arg(addressOf(peer), reason.left(200)));
}

void RefusalLog::log(const QString &kind, const QHostAddress &peer, const QString &text)
{
    const qint64 now = m_clock();
    const QString key = kind + u' ' + addressOf(peer);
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
    QString line = text;
    if (leftOut > 0)
        line += QStringLiteral(" (and %1 more like it from this address in the last minute)").arg(leftOut);
    qCWarning(lcHttp).noquote() << line;
}
