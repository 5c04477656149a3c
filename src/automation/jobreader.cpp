/*
 * Answers list and describe calls from the bus with maps built by the job service. The adaptor is
 * a child of the automation server and reaches the service through the server's reflector, so its
 * reads see the same jobs that the reflector's methods change. Each slot works inside run, which
 * turns an exception into an error reply to the calling client.
 */
#include "jobreader.h"

#include "automationnames.h"
#include "automationserver.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QLoggingCategory>
#include <climits>

Q_DECLARE_LOGGING_CATEGORY(lcAutomation)

namespace {
// Adds nothing to its base: the separate type is what lets run give a missing job its own error
// name.
struct NoSuchJob : QuorlinError
{
    using QuorlinError::QuorlinError;
};
} // namespace

class QuorlinJobsAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorlin.QuorlinJobs")
    Q_CLASSINFO("D-Bus Introspection", ""
"  <interface name=\"org.quorlin.QuorlinJobs\">\n"
"    <method name=\"ListJobs\">\n"
"      <arg name=\"Folder\" type=\"s\" direction=\"in\"/>\n"
"      <arg name=\"Jobs\" type=\"aa{sv}\" direction=\"out\"/>\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QList&lt;QVariantMap&gt;\"/>\n"
"    </method>\n"
"    <method name=\"ListJobsPage\">\n"
"      <arg name=\"Folder\" type=\"s\" direction=\"in\"/>\n"
"      <arg name=\"After\" type=\"s\" direction=\"in\"/>\n"
"      <arg name=\"Limit\" type=\"u\" direction=\"in\"/>\n"
"      <arg name=\"Jobs\" type=\"aa{sv}\" direction=\"out\"/>\n"
"      <arg name=\"Next\" type=\"s\" direction=\"out\"/>\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QList&lt;QVariantMap&gt;\"/>\n"
"    </method>\n"
"    <method name=\"DescribeJob\">\n"
"      <arg name=\"Job\" type=\"s\" direction=\"in\"/>\n"
"      <arg name=\"Description\" type=\"a{sv}\" direction=\"out\"/>\n"
"      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QVariantMap\"/>\n"
"    </method>\n"
"  </interface>\n")

public:
    explicit QuorlinJobsAdaptor(AutomationServer *server)
        : QDBusAbstractAdaptor(server)
        , m_server(server)
    {
        // The bus library can only marshal a list of maps once the type is registered, so this is
        // done before a call can reach the slots.
        qDBusRegisterMetaType<QList<QVariantMap>>();
    }

public slots:
    QList<QVariantMap> ListJobs(const QString &Folder)
    {
        QList<QVariantMap> jobs;
        run([&] {
            for (const QVariant &job : service().list(Folder))
                jobs.append(job.toMap());
        });
        return jobs;
    }

    // The non-const reference is a second output: the reply carries the returned list, then Next.
    QList<QVariantMap> ListJobsPage(const QString &Folder, const QString &After, uint Limit, QString &Next)
    {
        QList<QVariantMap> jobs;
        run([&] {
            // Limited before the cast, as a larger uint would not fit an int: 3000000000 becomes
            // 2147483647.
            const JobService::ListPage page = service().listPage(Folder, After, int(qMin<uint>(Limit, INT_MAX)));
            for (const QVariant &job : page.jobs)
                jobs.append(job.toMap());
            Next = page.next;
        });
        return jobs;
    }

    QVariantMap DescribeJob(const QString &Job)
    {
        QVariantMap result;
        run([&] {
            TJobItem *job = service().find(Job);
            if (!job)
                throw NoSuchJob(QStringLiteral("no job %1").arg(Job));
            result = service().describe(*job);
        });
        return result;
    }

private:
    JobService &service() { return m_server->reflector().service(); }
    /** The bus puts the call's context on the object that carries the adaptor (none outside a call). */
    const QDBusContext *context() const
    {
        // QDBusContext is a protected base of the server, so a plain cast is not allowed here;
        // qt_metacast returns the address of that base within the object.
        const auto *c = static_cast<const QDBusContext *>(m_server->qt_metacast("QDBusContext"));
        return c && c->calledFromDBus() ? c : nullptr;
    }

    // The narrower NoSuchJob is caught first to keep its error name, and is not logged; other
    // failures are. Outside a bus call there is nobody to answer, and a failure is dropped.
    template <typename Work>
    void run(Work &&work)
    {
        QString failure;
        QString name = AutomationNames::ErrorUnexpected;
        try {
            work();
            return;
        } catch (const NoSuchJob &e) {
            failure = errorText(e);
            name = AutomationNames::ErrorNoSuchJob;
        } catch (const std::exception &e) {
            failure = errorText(e);
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        if (const QDBusContext *call = context()) {
            if (name == AutomationNames::ErrorUnexpected)
                qCInfo(lcAutomation).noquote() << call->message().member() << "failed:" << escapedText(failure);
            // This also marks the reply as delayed, so the value the slot still returns is not
            // sent as a second answer.
            call->sendErrorReply(name, failure);
        }
    }

    AutomationServer *m_server;
};

void installJobReader(AutomationServer &server)
{
    // The server, as QObject parent, deletes the adaptor.
    new QuorlinJobsAdaptor(&server);
}

#include "jobreader.moc"
