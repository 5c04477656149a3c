// A stand-in for the program in activation tests: serves the automation object
// on the session bus and, in a start by activation, ends when the last client
// has left, writing what its outbox holds to the file given by --marker.

#include "atomicfile.h"
#include "automationserver.h"
#include "jobreader.h"
#include "jobservice.h"
#include "registration.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype markerAt = args.indexOf(QStringLiteral("--marker"));
    const QString marker = markerAt >= 0 && markerAt + 1 < args.size() ? args.at(markerAt + 1) : QString();
    const bool byActivation = parseServerSwitch(args) == ServerSwitch::Automation;

    Context ctx;
    JobService jobs(ctx);
    AutomationServer server(ctx, jobs);
    installJobReader(server);
    QString error;
    if (!server.start(&error)) {
        qCritical().noquote() << error;
        return 1;
    }
    QObject::connect(&server, &AutomationServer::lastClientGone, &app, [&] {
        if (!byActivation)
            return;
        // Whole or not at all: the test reads it as soon as it appears.
        QByteArray outbox;
        for (const TJobItem *job : ctx.OutboxJobs)
            outbox += job->Comment.toString().toUtf8() + '\n';
        writeFileAtomically(marker, outbox);
        app.quit();
    });
    // Never outlive a test that failed before its clients left.
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
