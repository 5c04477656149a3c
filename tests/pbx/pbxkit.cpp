/*
 * Prepares and runs a private Kamailio whose configuration, user tables, certificates and log live
 * in one temporary folder. The constructor does the preparation: it picks the ports, makes
 * certificates when TLS names are given, fills in the configuration template and writes the
 * tables. start() and stop() then only run and end the process, so a restart keeps the same ports
 * and files. A failed port search, certificate or write is recorded as port 0, and start() refuses
 * to run with that.
 */
#include "pbxkit.h"

#include "siptestkit.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Replaces the content of an existing file; the folder must already exist.
bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A port of 127.0.0.1 free for UDP and for TCP a moment ago.
quint16 freeUdpAndTcpPort()
{
    // freeUdpPort() answers for UDP only, so its candidate is tried for TCP here, and a port taken
    // there leads to another try.
    for (int tries = 0; tries < 50; ++tries) {
        const quint16 port = freeUdpPort();
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding is the whole test, nothing listens; a failed socket() counts as not free.
        const bool free = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) == 0;
        // Closed on success too, because the server has to bind this port itself.
        if (fd >= 0)
            close(fd);
        if (free)
            return port;
    }
    return 0;
}

// A test CA and a server certificate it signed for `names`, in `dir`; the
// TLS module's configuration beside them.
bool makeCertificates(const QString &dir, const QString &names)
{
    // Runs in `dir`, so the plain file names in the arguments land there; the output is shown only
    // on failure.
    const auto openssl = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            qWarning("openssl %s: %s", qPrintable(args.join(u' ')), p.readAll().constData());
        return ok;
    };
    const QString ext = QStringLiteral("subjectAltName=%1\nextendedKeyUsage=serverAuth\n").arg(names);
    // The order matters, as each step reads files of earlier ones: the CA's key and certificate
    // and the server's request go into the signing, which also adds the names from server.ext. The
    // first failure ends the chain.
    return writeFile(dir + QStringLiteral("/server.ext"), ext.toUtf8())
        && openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                    QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Quorlin test CA")})
        && openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=pbx.test")})
        && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"), QStringLiteral("-CA"),
                    QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                    QStringLiteral("server.ext")})
        && writeFile(dir + QStringLiteral("/tls.cfg"),
                     QStringLiteral("[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\nrequire_certificate = no\n"
                                    "private_key = %1/server.key\ncertificate = %1/server.pem\n"
                                    "[client:default]\nverify_certificate = no\nrequire_certificate = no\n")
                         .arg(dir)
                         .toUtf8());
}

} // namespace

PbxProcess::PbxProcess(const Options &options) : m_options(options)
{
    m_port = freeUdpAndTcpPort();
    const QString db = m_dir.filePath(QStringLiteral("db"));
    // writeFile() creates no folders, so this one must exist before the tables are written.
    QDir().mkpath(db);
    QFile source(qEnvironmentVariable("QUORLIN_SOURCE_DIR") + QStringLiteral("/tests/pbx/kamailio.cfg"));
    if (!options.tlsNames.isEmpty()) {
        // The first port was released again after its test, so this search can return the same
        // number; that counts as a failure.
        m_tlsPort = freeUdpAndTcpPort();
        if (!m_tlsPort || m_tlsPort == m_port || !makeCertificates(m_dir.path(), options.tlsNames))
            m_port = 0;
    }
    if (!m_port || !source.open(QIODevice::ReadOnly))
        return;
    QByteArray config = source.readAll();
    // "@PORT@" does not match inside "@TLSPORT@", where no @ stands before PORT. Without TLS the
    // latter becomes 0.
    config.replace("@PORT@", QByteArray::number(m_port))
        .replace("@DIR@", QFile::encodeName(m_dir.path()))
        .replace("@MAXEXPIRES@", QByteArray::number(options.maxExpires))
        .replace("@TLSPORT@", QByteArray::number(m_tlsPort));
    const bool written = writeFile(m_dir.filePath(QStringLiteral("kamailio.cfg")), config)
        && writeFile(db + QStringLiteral("/version"), "table_name(str) table_version(int)\nsubscriber:7\n")
        && writeFile(db + QStringLiteral("/subscriber"),
                     "id(int,auto) username(str) domain(str) password(str) ha1(str,null) ha1b(str,null)\n"
                     "1:alice:127.0.0.1:secret:::\n"
                     "2:100:127.0.0.1:calleepw:::\n");
    if (!written)
        m_port = 0;
}

PbxProcess::~PbxProcess()
{
    // The process must end before the members go, since m_dir removes the folder it works in.
    stop();
}

bool PbxProcess::start()
{
    // Given these folders, the search does not look in PATH.
    const QString kamailio = QStandardPaths::findExecutable(QStringLiteral("kamailio"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    // A second start() without stop() returns false and leaves the running process alone.
    if (kamailio.isEmpty() || !m_port || m_process.state() != QProcess::NotRunning)
        return false;
    // -DD keeps the main process in the foreground, so terminate() reaches it; -E logs to standard
    // error, which is merged into kamailio.log below.
    QStringList args{QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-f"), m_dir.filePath(QStringLiteral("kamailio.cfg")),
                     QStringLiteral("-Y"), m_dir.path(), QStringLiteral("-m"), QStringLiteral("32"), QStringLiteral("-M"), QStringLiteral("4")};
    // -A defines a name for the configuration's preprocessor, so one template serves all the
    // options.
    if (m_options.registeredOnly)
        args << QStringLiteral("-A") << QStringLiteral("WITH_REGISTERED_ONLY");
    if (m_tlsPort)
        args << QStringLiteral("-A") << QStringLiteral("WITH_TLS");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier runs across a restart, for output() to read.
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("kamailio.log")), QIODevice::Append);
    m_process.start(kamailio, args);
    // A started process need not listen yet, so the ports are waited for as well. When one of them
    // fails, the process is left running until stop() or the destructor.
    return m_process.waitForStarted(5000) && waitUntilBound(m_port, false) && waitUntilBound(m_port, true)
        && (!m_tlsPort || waitUntilBound(m_tlsPort, true));
}

void PbxProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Waiting for the end lets a following start() find the process not running; one that ignores
    // terminate() for 10 s is killed.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString PbxProcess::server(const QString &transport) const
{
    // "tls" and "TLS" both select the TLS port; an empty transport gives the common one.
    return QStringLiteral("127.0.0.1:%1").arg(transport.compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0 ? m_tlsPort : m_port);
}

QString PbxProcess::output() const
{
    QFile log(m_dir.filePath(QStringLiteral("kamailio.log")));
    // Only the last 20000 bytes are returned, and an empty string before the first start.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(20000)) : QString();
}
