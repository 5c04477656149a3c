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

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A port of 127.0.0.1 free for UDP and for TCP a moment ago.
quint16 freeUdpAndTcpPort()
{
    for (int tries = 0; tries < 50; ++tries) {
        const quint16 port = freeUdpPort();
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&in), sizeof in) == 0;
        if (fd >= 0)
            close(fd);
        if (free)
            return port;
    }
    return 0;
}

} // namespace

PbxProcess::PbxProcess(const Options &options) : m_options(options)
{
    m_port = freeUdpAndTcpPort();
    const QString db = m_dir.filePath(QStringLiteral("db"));
    QDir().mkpath(db);
    QFile source(qEnvironmentVariable("QUORLIN_SOURCE_DIR") + QStringLiteral("/tests/pbx/kamailio.cfg"));
    if (!m_port || !source.open(QIODevice::ReadOnly))
        return;
    QByteArray config = source.readAll();
    config.replace("@PORT@", QByteArray::number(m_port))
        .replace("@DIR@", QFile::encodeName(m_dir.path()))
        .replace("@MAXEXPIRES@", QByteArray::number(options.maxExpires));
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
    stop();
}

bool PbxProcess::start()
{
    const QString kamailio = QStandardPaths::findExecutable(QStringLiteral("kamailio"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (kamailio.isEmpty() || !m_port || m_process.state() != QProcess::NotRunning)
        return false;
    QStringList args{QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-f"), m_dir.filePath(QStringLiteral("kamailio.cfg")),
                     QStringLiteral("-Y"), m_dir.path(), QStringLiteral("-m"), QStringLiteral("32"), QStringLiteral("-M"), QStringLiteral("4")};
    if (m_options.registeredOnly)
        args << QStringLiteral("-A") << QStringLiteral("WITH_REGISTERED_ONLY");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("kamailio.log")), QIODevice::Append);
    m_process.start(kamailio, args);
    return m_process.waitForStarted(5000) && waitUntilBound(m_port, false) && waitUntilBound(m_port, true);
}

void PbxProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString PbxProcess::server() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString PbxProcess::output() const
{
    QFile log(m_dir.filePath(QStringLiteral("kamailio.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(20000)) : QString();
}
