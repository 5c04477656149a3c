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

LineFailure LineFailure::ofSipCode(int code)
{
    const char *reason = "failed";
    switch (code) {
    case 486:
    case 600:
        reason = "busy";
        break;
    case 603:
    case 607:
        reason = "declined";
        break;
    case 404:
    case 410:
    case 484:
    case 604:
        reason = "not found";
        break;
    case 408:
    case 480:
        reason = "no answer";
        break;
    default:
        break;
    }
    return {QString::fromLatin1(reason), code};
}

bool LineDevice::deliver(const std::function<void(LineEvents &)> &handler)
{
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
