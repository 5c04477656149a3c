#include "siplogging.h"

#include <QLoggingCategory>

#include <linphone/factory.h>
#include <linphone/logging.h>

#include <cstring>
#include <mutex>

// The SIP stack's own log: chatty below its errors (no sound card, device
// types, addresses it cannot parse), so only its errors show by default.
Q_LOGGING_CATEGORY(lcSipStack, "quorlin.sip.stack", QtCriticalMsg)

namespace {

// Errors the stack reports in every run of a headless line, by design: it has
// no sound card, and the default contact it first tries has no host. Nothing
// is wrong then; they show with the rest of its chatter.
constexpr const char *HeadlessErrors[] = {
    "Could not find a suitable soundcard",
    "@:-1",
};

bool isHeadlessError(const char *message)
{
    for (const char *known : HeadlessErrors)
        if (std::strstr(message, known))
            return true;
    return false;
}

void logWritten(LinphoneLoggingService *, const char *domain, LinphoneLogLevel level, const char *message)
{
    if (level == LinphoneLogLevelError && message && isHeadlessError(message))
        level = LinphoneLogLevelWarning;
    const QString text = QStringLiteral("%1: %2").arg(QString::fromUtf8(domain ? domain : "linphone"),
                                                       QString::fromUtf8(message ? message : ""));
    switch (level) {
    case LinphoneLogLevelError:
    case LinphoneLogLevelFatal:
        qCCritical(lcSipStack).noquote() << text;
        break;
    case LinphoneLogLevelWarning:
        qCWarning(lcSipStack).noquote() << text;
        break;
    case LinphoneLogLevelMessage:
        qCInfo(lcSipStack).noquote() << text;
        break;
    default:
        qCDebug(lcSipStack).noquote() << text;
        break;
    }
}

// The least severe level the stack's category shows: the stack need not even
// format what would be dropped.
LinphoneLogLevel stackLogLevel()
{
    const QLoggingCategory &category = lcSipStack();
    if (category.isDebugEnabled())
        return LinphoneLogLevelDebug;
    if (category.isInfoEnabled())
        return LinphoneLogLevelMessage;
    if (category.isWarningEnabled())
        return LinphoneLogLevelWarning;
    return LinphoneLogLevelError;
}

} // namespace

// The logging service is one per process: route it into Qt logging once, so
// that liblinphone writes no log file of its own and the logging rules of
// this run decide what shows.
void routeLogging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        LinphoneLoggingService *service = linphone_logging_service_get();
        linphone_logging_service_set_log_level(service, stackLogLevel());
        LinphoneLoggingServiceCbs *cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
        linphone_logging_service_cbs_set_log_message_written(cbs, logWritten);
        linphone_logging_service_add_callbacks(service, cbs);
        linphone_logging_service_cbs_unref(cbs);
    });
}
