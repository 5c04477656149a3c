/*
 * Builds the health monitor, hooks it to the engine, the save state and the mailer, then starts
 * it; its callbacks keep references to ctx, engine and mailer, so these must outlive the returned
 * object.
 */
#include "healthwiring.h"

#include "callengine.h"
#include "context.h"
#include "noticemail.h"
#include "runhealth.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

std::unique_ptr<RunHealth> startRunHealth(Context &ctx, LineSelector &line, JobService &jobs, CallEngine &engine,
                                          NoticeMailer &mailer, std::function<bool()> savePending)
{
    auto health = std::make_unique<RunHealth>(ctx, line, jobs);
    health->attachEngine(engine);
    health->watchSaves(std::move(savePending), [&ctx, &engine] { return ctx.CurrentItem || engine.IsCalling(); });
    health->lineWatch().setNotify([&ctx, &mailer](const QString &text) {
        // An address of only spaces counts as none; without an address or an SMTP host nothing is
        // mailed.
        if (ctx.Config.OperatorMailAddress.trimmed().isEmpty() || ctx.Config.SMTPHost.isEmpty())
            return;
        mailer.SendEndingNotice(ctx.Config, ctx.Config.OperatorMailAddress, text, [](const QString &error) {
            if (!error.isEmpty())
                qCWarning(lcMain).noquote() << "the notice of the line's state to the operator was not sent:" << error;
        });
    });
    health->start();
    return health;
}
