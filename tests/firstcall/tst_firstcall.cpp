// The README's "First call" as a new user runs it: its commands are read from
// the README itself, so the test follows what the README says. What the test
// callee recorded is compared with espeak-ng's own reading of each text the
// call should say, in the voice of the text's language.
#include "busfixture.h"
#include "firstrunsettings.h"
#include "job.h"
#include "kanaconverter.h"
#include "language.h"
#include "simspeech.h"
#include "speechmatch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString sourceDir() { return qEnvironmentVariable("QUORLIN_SOURCE_DIR"); }
QString binaryDir() { return qEnvironmentVariable("QUORLIN_BINARY_DIR"); }

/** The commands of the README's "First call" block, each split into its words. */
QList<QStringList> firstCallCommands(QString *error)
{
    QFile readme(QDir(sourceDir()).filePath(QStringLiteral("README.md")));
    if (!readme.open(QIODevice::ReadOnly)) {
        *error = readme.errorString();
        return {};
    }
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("\n## First call\n"));
    const qsizetype open = text.indexOf(QStringLiteral("```sh\n"), section);
    const qsizetype close = text.indexOf(QStringLiteral("```"), open + 6);
    if (section < 0 || open < 0 || close < 0) {
        *error = QStringLiteral("no First call block in the README");
        return {};
    }
    QList<QStringList> commands;
    for (QString line : text.mid(open + 6, close - open - 6).split(u'\n')) {
        // A commented command is an alternative the README offers ("# or ...: quorlinctl ...").
        line = line.trimmed();
        if (line.startsWith(QStringLiteral("# quorlin")))
            line = line.mid(2);
        if (line.startsWith(u'#'))
            continue;
        QStringList words = QProcess::splitCommand(line);
        const qsizetype comment = words.indexOf(QStringLiteral("#"));
        if (comment >= 0)
            words = words.mid(0, comment);
        if (!words.isEmpty() && words.last() == QStringLiteral("&"))
            words.removeLast();
        if (!words.isEmpty())
            commands << words;
    }
    return commands;
}

quint16 freeUdpPort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    quint16 port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

/** The first-run texts of `language`: ready, how to stop, stopped. */
QStringList firstRunTexts(Language language)
{
    Languages::use(language);
    SimSpeech speech;
    TJobProp config;
    FirstRunSettings::apply(config, speech);
    Languages::use(Language::Japanese);
    return config.WaveMessages.RegistedMessage;
}

/**
 * Empty when the WAV header's sizes match the file (RIFF size, data chunk up
 * to the end), else what is wrong: players warn of a premature end otherwise.
 */
QString wavHeaderFault(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return f.errorString();
    const QByteArray bytes = f.readAll();
    auto le32 = [&bytes](qsizetype at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
            | quint32(quint8(bytes[at + 3])) << 24;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return QStringLiteral("not a WAV file");
    if (le32(4) != quint32(bytes.size() - 8))
        return QStringLiteral("RIFF size %1 in a file of %2 bytes").arg(le32(4)).arg(bytes.size());
    for (qsizetype at = 12; at + 8 <= bytes.size(); at += 8 + le32(at + 4) + (le32(at + 4) & 1)) {
        if (bytes.mid(at, 4) == "data")
            return le32(at + 4) == quint32(bytes.size() - at - 8)
                ? QString()
                : QStringLiteral("data size %1, %2 bytes of data").arg(le32(at + 4)).arg(bytes.size() - at - 8);
    }
    return QStringLiteral("no data chunk");
}

struct Reading
{
    QString voice;  ///< espeak-ng's -v name
    QString text;
};

} // namespace

class TestFirstCall : public QObject
{
    Q_OBJECT
private slots:
    void firstCall_data();
    void firstCall();
};

void TestFirstCall::firstCall_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("example");  // which of the README's quorlinctl lines
    QTest::newRow("C.UTF-8, English message") << QStringLiteral("C.UTF-8") << 0;
    QTest::newRow("C.UTF-8, Japanese message") << QStringLiteral("C.UTF-8") << 1;
    QTest::newRow("ja_JP, English message") << QStringLiteral("ja_JP.UTF-8") << 0;
    QTest::newRow("ja_JP, Japanese message") << QStringLiteral("ja_JP.UTF-8") << 1;
}

void TestFirstCall::firstCall()
{
    QFETCH(QString, locale);
    QFETCH(int, example);

    QString error;
    const QList<QStringList> commands = firstCallCommands(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList callee, program;
    QList<QStringList> adds;
    for (const QStringList &c : commands) {
        if (c.first() == QStringLiteral("quorlin-callee"))
            callee = c.mid(1);
        else if (c.first() == QStringLiteral("quorlin"))
            program = c.mid(1);
        else if (c.first() == QStringLiteral("quorlinctl") && c.value(1) == QStringLiteral("add"))
            adds << c.mid(1);
    }
    QVERIFY2(!callee.isEmpty() && !program.isEmpty() && adds.size() == 2, qPrintable(QString::number(adds.size())));

    // The README's port, recording and data folder, on this test's own: a free
    // port, and HOME in a folder of the test (the README writes ~/...).
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString port = QString::number(freeUdpPort());
    const QString record = home.filePath(QStringLiteral("heard.wav"));
    auto local = [&](QStringList words) {
        for (QString &w : words) {
            w.replace(QStringLiteral("5062"), port).replace(QStringLiteral("/tmp/heard.wav"), record);
            if (w.startsWith(QStringLiteral("~/")))
                w = home.filePath(w.mid(2));
        }
        return words;
    };
    const QStringList addArgs = local(adds.at(example));
    const QString message = addArgs.value(addArgs.indexOf(QStringLiteral("--message")) + 1);
    QVERIFY(!message.isEmpty());

    // As under env -i: only what the README's shell has.
    QProcessEnvironment env;
    const QString bin = binaryDir();
    env.insert(QStringLiteral("PATH"), bin + QStringLiteral("/app:") + bin + QStringLiteral("/tools/ctl:") + bin
                                           + QStringLiteral("/tools/callee:/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
    PrivateBus bus;
    QVERIFY(bus.start(home.filePath(QStringLiteral("share")), env));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);

    QProcess calleeProcess, programProcess;
    for (QProcess *p : {&calleeProcess, &programProcess}) {
        p->setProcessEnvironment(env);
        p->setProgram(QStandardPaths::findExecutable(p == &calleeProcess ? QStringLiteral("quorlin-callee")
                                                                         : QStringLiteral("quorlin"),
                                                     env.value(QStringLiteral("PATH")).split(u':')));
    }
    calleeProcess.setArguments(local(callee));
    calleeProcess.start();
    QVERIFY2(calleeProcess.waitForStarted(), qPrintable(calleeProcess.program()));
    programProcess.setArguments(local(program));
    programProcess.start();
    QVERIFY2(programProcess.waitForStarted(), qPrintable(programProcess.program()));
    QString programLog;
    auto readLog = [&] { programLog += QString::fromLocal8Bit(programProcess.readAllStandardError()); };
    QTRY_VERIFY_WITH_TIMEOUT((readLog(), programLog.contains(QStringLiteral("running"))), 30000);

    QProcess ctl;
    ctl.setProcessEnvironment(env);
    ctl.start(QDir(bin).filePath(QStringLiteral("tools/ctl/quorlinctl")), addArgs);
    QVERIFY(ctl.waitForFinished(30000));
    QVERIFY2(ctl.exitCode() == 0, ctl.readAllStandardError().constData());

    // The callee ends after its one call.
    QTRY_VERIFY_WITH_TIMEOUT(calleeProcess.state() == QProcess::NotRunning, 90000);
    const QByteArray summary = calleeProcess.readAllStandardOutput();
    kill(pid_t(programProcess.processId()), SIGTERM);  // the README's kill %2
    QVERIFY(programProcess.waitForFinished(30000));
    readLog();
    QVERIFY2(summary.contains("\"digitsSent\": \"19#\"") || summary.contains("\"digitsSent\":\"19#\""),
             summary.constData());

    // What the call should say, each text in the voice of its language: the
    // messages' language follows the locale; the chosen voice is the English
    // one of the usual region (en-us) for English messages, else the Japanese
    // one, which hands English to espeak-ng's own English voice (en).
    const bool japaneseRun = locale.startsWith(QStringLiteral("ja"));
    const QStringList texts = firstRunTexts(japaneseRun ? Language::Japanese : Language::English);
    QCOMPARE(texts.size(), 3);
    const QString englishVoice = japaneseRun ? QStringLiteral("en") : QStringLiteral("en-us");
    const QString firstRun = japaneseRun
        ? QStringLiteral("speech on with the voice Japanese (ja) and the first messages in ja")
        : QStringLiteral("speech on with the voice English (America) (en-us) and the first messages in en");
    QVERIFY2(programLog.contains(firstRun), qPrintable(programLog));
    KanaConverter kana;
    auto reading = [&](const QString &text) {
        return KanaConverter::hasJapanese(text) ? Reading{QStringLiteral("ja"), kana.toKana(text)}
                                                : Reading{englishVoice, text};
    };
    auto wrongReading = [&](const QString &text) {
        // The other language's voice reading it all: "Japanese letter", or English spelt out.
        return KanaConverter::hasJapanese(text) ? Reading{englishVoice, text} : Reading{QStringLiteral("ja"), text};
    };
    // The recording is a WAV file that players read to its end without complaint.
    const QString headerFault = wavHeaderFault(record);
    QVERIFY2(headerFault.isEmpty(), qPrintable(headerFault));
    const SpeechMatch::Audio heard = SpeechMatch::readWav(record);
    QVERIFY2(!heard.samples.empty(), qPrintable(programLog));
    int n = 0;
    for (const QString &text : {texts.at(0), message, texts.at(1), texts.at(2)}) {
        const Reading right = reading(text), wrong = wrongReading(text);
        const QString base = home.filePath(QStringLiteral("expected%1").arg(n++));
        const SpeechMatch::Audio expected = SpeechMatch::espeakReading(right.voice, right.text, base + ".wav");
        const SpeechMatch::Audio other = SpeechMatch::espeakReading(wrong.voice, wrong.text, base + "-wrong.wav");
        QVERIFY2(!expected.samples.empty() && !other.samples.empty(), "espeak-ng (the program) is needed");
        const double d = SpeechMatch::distance(heard, expected, true);
        const double dWrong = SpeechMatch::distance(heard, other, true);
        const QString figures = QStringLiteral("'%1' in %2: distance %3, %4 as read by %5")
                                    .arg(text, right.voice).arg(d).arg(dWrong).arg(wrong.voice);
        qInfo().noquote() << figures;
        QVERIFY2(d < 0.75 * dWrong, qPrintable(figures + u'\n' + programLog));
    }
}

QTEST_GUILESS_MAIN(TestFirstCall)
#include "tst_firstcall.moc"
