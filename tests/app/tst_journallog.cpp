// The program's log under systemd: when standard error is the journal's
// stream, each line starts with its syslog priority, which the journal reads.
#include "quorlinprocess.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace {
// "device:inode" of a file, as systemd puts it into JOURNAL_STREAM.
QString streamId(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}
} // namespace

class TestJournalLog : public QObject
{
    Q_OBJECT

private slots:
    void linesCarryTheirPriority_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines"); // each the start of a whole line of the output

        const QStringList idleRun{QStringLiteral("--headless"), QStringLiteral("--line"), QStringLiteral("sim"),
                                  QStringLiteral("--exit-when-idle")};
        // Without a session bus the automation server cannot start: a warning.
        QTest::newRow("info and warning") << idleRun << true << 0
                                          << QStringList{QStringLiteral("<6>quorlin.main: data folder"),
                                                         QStringLiteral("<4>quorlin.main: this run takes no D-Bus automation calls"),
                                                         QStringLiteral("<6>quorlin.main: running")};
        QTest::newRow("start error") << QStringList{QStringLiteral("--headless")} << true << 2
                                     << QStringList{QStringLiteral("<3>エラー: no line device is set")};
        // The usage text that follows has blank lines: each line is marked.
        QTest::newRow("command line error") << QStringList{QStringLiteral("--line"), QStringLiteral("modem")} << true << 2
                                            << QStringList{QStringLiteral("<3>quorlin: --line takes sim or sip"),
                                                           QStringLiteral("<3>Usage: quorlin")};
        // A child of a service whose standard error was redirected inherits the variable.
        QTest::newRow("stream elsewhere") << idleRun << false << 0
                                          << QStringList{QStringLiteral("quorlin.main: data folder"),
                                                         QStringLiteral("quorlin.main: this run takes no D-Bus automation calls")};
    }

    void linesCarryTheirPriority()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, journal);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);

        QuorlinHome home;
        const QString errFile = home.path(QStringLiteral("stderr.txt"));
        const QString otherFile = home.path(QStringLiteral("other.txt"));
        for (const QString &path : {errFile, otherFile}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("JOURNAL_STREAM"), streamId(journal ? errFile : otherFile));

        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardErrorFile(errFile);
        p.start(QuorlinProcess::program(), arguments + QStringList{QStringLiteral("--data-dir"), home.dataDir()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);

        QFile f(errFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList output = QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &start : lines) {
            const bool found = std::any_of(output.begin(), output.end(), [&](const QString &line) { return line.startsWith(start); });
            QVERIFY2(found, qPrintable(start + QStringLiteral(" missing in:\n") + output.join(u'\n')));
        }
        static const QRegularExpression priority(QStringLiteral("^<[0-7]>"));
        for (const QString &line : output)
            QVERIFY2(priority.match(line).hasMatch() == journal, qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestJournalLog)
#include "tst_journallog.moc"
