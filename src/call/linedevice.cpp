#include "linedevice.h"

#include <QCoreApplication>

namespace {
// The registration as the status line tells it.
const char *const TextRegistering = QT_TRANSLATE_NOOP("LineRegistration", "回線を登録しています");
const char *const TextRenewing = QT_TRANSLATE_NOOP("LineRegistration", "回線を登録し直しています (%1)");
const char *const TextRegistered = QT_TRANSLATE_NOOP("LineRegistration", "回線が登録されました");
const char *const TextRefused = QT_TRANSLATE_NOOP("LineRegistration", "回線の登録が拒否されました: %1");
const char *const TextUnreachable = QT_TRANSLATE_NOOP("LineRegistration", "回線の登録先に接続できません: %1");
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

const char *LineRegistration::stateName(State state)
{
    switch (state) {
    case State::NotApplicable: return "not applicable";
    case State::Registering: return "registering";
    case State::Registered: return "registered";
    case State::Refused: return "refused";
    case State::Unreachable: return "unreachable";
    }
    return "unknown";
}

QString LineRegistration::text() const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("LineRegistration", text); };
    switch (state) {
    case State::NotApplicable: return {};
    case State::Registering: return reason.isEmpty() ? tr(TextRegistering) : tr(TextRenewing).arg(reason);
    case State::Registered: return tr(TextRegistered);
    case State::Refused: return tr(TextRefused).arg(reason);
    case State::Unreachable: return tr(TextUnreachable).arg(reason);
    }
    return {};
}
