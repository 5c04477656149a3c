/*
 * Recognises the names of the SIP line and takes the account out of them, and runs line event
 * handlers so that a standard exception becomes an error report and a false result.
 */
#include "linedevice.h"

namespace {
const QString SipAccountPrefix = QString::fromLatin1(LineNames::Sip) + QStringLiteral(": ");
} // namespace

bool LineNames::isSip(const QString &name)
{
    return name == QLatin1String(Sip) || name.startsWith(SipAccountPrefix);
}

QString LineNames::sipAccount(const QString &name)
{
    return name.startsWith(SipAccountPrefix) ? name.mid(SipAccountPrefix.size()) : QString();
}

bool LineDevice::deliver(const std::function<void(LineEvents &)> &handler)
{
    // Without a receiver the event counts as handled.
    if (!m_events)
        return true;
    try {
        handler(*m_events);
        return true;
    } catch (const std::exception &e) {
        const QString text = errorText(e);
        if (m_errorReport)
            m_errorReport(text);
        return false;
    }
}
