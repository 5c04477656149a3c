// The program's lifetime, driven as a user would: start, second start, kill, signals.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestLifetime : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime; // XDG_RUNTIME_DIR of every run: holds the lock file
    QTemporaryDir m_data;

    QString program() const { return qEnvironmentVariable("QUORLIN_BINARY_DIR") + QStringLiteral("/app/quorlin"); }

    QProcess *startQuorlin(const QStringList &extra = {})
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data.filePath(QStringLiteral("share")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        p->setProcessEnvironment(env);
        p->start(program(), QStringList{QStringLiteral("--headless"), QStringLiteral("--data-dir"), m_data.path()} + extra);
        return p;
    }

    QString jobFile() const { return m_data.filePath(QStringLiteral("Quorlin.job")); }

    // The program is up once it has read the job file and entered its loop: give it a moment.
    static void waitRunning(QProcess *p)
    {
        QVERIFY(p->waitForStarted());
        QTest::qWait(700);
        QCOMPARE(p->state(), QProcess::Running);
    }

private slots:
    void init()
    {
        QFile::remove(jobFile());
    }

    void secondInstanceShowsMessageAndLeavesFirstAlone()
    {
        QProcess *first = startQuorlin();
        waitRunning(first);

        QProcess *second = startQuorlin();
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(second->readAllStandardError()).contains(QStringLiteral("すでに起動中です。タスクトレイを確認してください")));
        QCOMPARE(first->state(), QProcess::Running);

        // A killed instance must not block the next start.
        first->kill();
        QVERIFY(first->waitForFinished());
        QProcess *third = startQuorlin();
        waitRunning(third);
        third->terminate();
        QVERIFY(third->waitForFinished(10000));
    }

    void terminationSignalsSaveTheJobFile_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void terminationSignalsSaveTheJobFile()
    {
        QFETCH(int, signalNumber);
        QProcess *p = startQuorlin();
        waitRunning(p);
        QVERIFY(!QFile::exists(jobFile()));
        ::kill(pid_t(p->processId()), signalNumber);
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        // Two empty lists: eight zero bytes.
        QFile f(jobFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(8, '\0'));
    }

    void damagedJobFileEndsWithErrorAndIsKept()
    {
        const QByteArray damaged("\x01\x00\x00\x00TPF1", 8);
        {
            QFile f(jobFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(damaged);
        }
        for (int run = 0; run < 2; ++run) {
            QProcess *p = startQuorlin();
            QVERIFY(p->waitForFinished(10000));
            QCOMPARE(p->exitCode(), 1);
            QVERIFY(QString::fromLocal8Bit(p->readAllStandardError()).contains(QStringLiteral("不正なストリーム フォーマット")));
            QFile f(jobFile());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), damaged);
        }
    }

    void badCommandLineIsRefused()
    {
        QProcess p;
        p.start(program(), {QStringLiteral("--line"), QStringLiteral("modem")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("--line takes sim or sip"));
    }
};

QTEST_GUILESS_MAIN(TestLifetime)
#include "tst_lifetime.moc"
