// The connection test of the SIP account dialog against SIPp as a real
// registrar on 127.0.0.1: the operator types the account, clicks "接続テスト"
// and reads the outcome, while the window goes on taking events.
#include "job.h"
#include "sipaccountdialog.h"
#include "sipprobe.h"
#include "siptestkit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Seconds the tests give a server that does not answer (the program gives 10).
constexpr int ShortTimeoutMs = 2000;

QStringList g_log;
QtMessageHandler g_previous = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_log << message;
    if (g_previous && qstrcmp(context.category, "quorlin.sip.stack") != 0)
        g_previous(type, context, message);
}

} // namespace

class TestSipAccountTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void outcome_data();
    void outcome();
    void closingDuringTheTest();
    void endingTheStackLeavesTheWindowFree();

private:
    QTemporaryDir m_dir;
};

void TestSipAccountTest::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sipp")).isEmpty(),
             "sipp (Debian package sip-tester) is not installed");
    // Every log line on, the SIP stack's own too: the password must not be in any of them.
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.*=true"));
    g_previous = qInstallMessageHandler(recordMessage);
}

void TestSipAccountTest::cleanupTestCase()
{
    qInstallMessageHandler(g_previous);
}

void TestSipAccountTest::outcome_data()
{
    QTest::addColumn<QString>("scenario"); // empty: nothing listens on the port
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");
    QTest::newRow("registered after 401") << "sipp-registrar.xml" << "Kw9-tane"
                                          << "登録できました: サーバが alice@127.0.0.1:%1 を登録しました";
    QTest::newRow("wrong password") << "sipp-registrar.xml" << "wrong"
                                    << "ユーザ名またはパスワードが違います (SIP 401 Unauthorized)";
    QTest::newRow("refused") << "sipp-register-forbidden.xml" << "Kw9-tane" << "サーバが登録を拒否しました (SIP 403 Forbidden)";
    QTest::newRow("no server") << "" << "Kw9-tane" << "サーバから 2 秒以内に応答がありませんでした";
}

void TestSipAccountTest::outcome()
{
    QFETCH(QString, scenario);
    QFETCH(QString, password);
    QFETCH(QString, shown);

    std::unique_ptr<SippProcess> registrar;
    quint16 port = 0;
    if (scenario.isEmpty()) {
        port = freeUdpPort();
    } else {
        registrar = std::make_unique<SippProcess>(scenario, m_dir.path(), 1);
        port = registrar->port();
        QVERIFY(port != 0);
    }

    TJobProp settings = TJobProp::ConfigDefaults();
    const QString dataDir = m_dir.path();
    TFormSipAccount dialog(settings, [dataDir](QObject *owner, const TJobProp &s, auto done) {
        testSipRegistration(owner, s, dataDir, ShortTimeoutMs, done);
    });
    dialog.show();
    auto type = [&dialog](const char *name, const QString &text) {
        auto *field = dialog.findChild<QLineEdit *>(QLatin1String(name));
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, text);
    };
    type("EditSipServer", QStringLiteral("127.0.0.1:%1").arg(port));
    type("EditSipUser", QStringLiteral("alice"));
    type("EditSipPassword", password);
    auto *button = dialog.findChild<QPushButton *>(QStringLiteral("ButtonSipTest"));
    auto *result = dialog.findChild<QLabel *>(QStringLiteral("LabelSipTestResult"));

    g_log.clear();
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled()); // one test at a time
    int ticksAtOutcome = -1;
    qint64 tookToOutcome = 0;
    auto *probe = dialog.findChild<SipRegistrationProbe *>();
    QVERIFY(probe);
    connect(probe, &SipRegistrationProbe::finished, this, [&] {
        ticksAtOutcome = ticks;
        tookToOutcome = clock.elapsed();
    });
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 15000);
    QCOMPARE(result->text(), shown.contains(u"%1") ? shown.arg(port) : shown);
    // The window went on taking events until the outcome came (an answer may
    // come within a few milliseconds): a test that held the window while it
    // waited for the server would leave the ticker silent however long it
    // took. Making the SIP stack, at the start, holds it for a moment (tens
    // of milliseconds, more under the sanitizers).
    constexpr qint64 StartMs = 500;
    QVERIFY2(ticksAtOutcome >= (tookToOutcome - StartMs) / 40,
             qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticksAtOutcome).arg(tookToOutcome)));
    QVERIFY(g_log.size() > 10); // the stack did log its messages
    for (const QString &line : std::as_const(g_log))
        QVERIFY2(!line.contains(password), qPrintable(QStringLiteral("the password reached the log: ") + line));

    if (registrar) // its exit status tells whether the REGISTERs went as its scenario expects
        QVERIFY2(registrar->finish() == 0, qPrintable(registrar->output()));
}

void TestSipAccountTest::closingDuringTheTest()
{
    // A dialog closed while its test runs takes the test with it; nothing reports later.
    const quint16 port = freeUdpPort();
    TJobProp settings = TJobProp::ConfigDefaults();
    settings.SIPServer = QStringLiteral("127.0.0.1:%1").arg(port);
    settings.SIPUser = QStringLiteral("alice");
    const QString dataDir = m_dir.path();
    bool reported = false;
    auto *dialog = new TFormSipAccount(settings, [dataDir, &reported](QObject *owner, const TJobProp &s, auto done) {
        testSipRegistration(owner, s, dataDir, ShortTimeoutMs, [done, &reported](bool registered, const QString &text) {
            reported = true;
            done(registered, text);
        });
    });
    dialog->show();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("ButtonSipTest")), Qt::LeftButton);
    QPointer<SipRegistrationProbe> probe = dialog->findChild<SipRegistrationProbe *>();
    QVERIFY(probe);
    QVERIFY(probe->isRunning());
    delete dialog;
    QVERIFY(!probe);
    QCoreApplication::processEvents();
    QVERIFY(!reported);
}

void TestSipAccountTest::endingTheStackLeavesTheWindowFree()
{
    // Registered, then the registrar falls silent (its scenario has ended):
    // the test's SIP stack, as it stops, waits for an answer to its
    // unregistration that never comes. The window must go on meanwhile: the
    // longest pause between ticks of a 20 ms timer, from the outcome until
    // well after the probe has gone, stays far below that wait of seconds.
    SippProcess registrar(QStringLiteral("sipp-registrar.xml"), m_dir.path(), 1);
    QVERIFY(registrar.port() != 0);
    TJobProp settings = TJobProp::ConfigDefaults();
    settings.SIPServer = QStringLiteral("127.0.0.1:%1").arg(registrar.port());
    settings.SIPUser = QStringLiteral("alice");
    settings.SIPPassword = QStringLiteral("Kw9-tane");
    QObject owner;
    std::optional<bool> registered;
    testSipRegistration(&owner, settings, m_dir.path(), ShortTimeoutMs, [&registered](bool ok, const QString &) { registered = ok; });
    QPointer<SipRegistrationProbe> probe = owner.findChild<SipRegistrationProbe *>();
    QVERIFY(probe);
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        if (registered)
            longest = qMax(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticker.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(registered.has_value(), 10000);
    QVERIFY(*registered);
    QTRY_VERIFY(!probe);
    QTest::qWait(3000);
    QVERIFY2(longest < 1000, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longest)));
    QVERIFY2(registrar.finish() == 0, qPrintable(registrar.output()));
}

QTEST_MAIN(TestSipAccountTest)
#include "tst_sipaccounttest.moc"
