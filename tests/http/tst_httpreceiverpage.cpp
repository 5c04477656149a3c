// The settings dialog's page of the HTTP receiver: what it stores, the
// Alertmanager entry it offers, its warning, and its connection test against
// a receiver of this process on loopback.
#include "httpconnectiontest.h"
#include "httpclient.h"
#include "httpreceiver.h"
#include "httpsettingspage.h"
#include "jobservice.h"
#include "language.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSysInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Finds a control by its object name at any depth below the page. A missing name, or a control of
// another type than W, ends the whole run through qFatal, so callers use the result without a null
// check. The object names are thus a contract with the page: renaming a control there breaks these
// tests at run time, not at compile time.
template <typename W>
W *child(QWidget &page, const char *name)
{
    auto *w = page.findChild<W *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// The configuration most of the tests start from. The address is loopback and no certificate or
// key is set, so the exposure warning starts hidden and the addresses in the snippets start with
// http. The first number list (oncall) and the first monitor (watchdog) are the names expected
// later in the snippets.
TJobProp configured()
{
    TJobProp c;
    c.HttpListen = QStringLiteral("127.0.0.1:8642");
    c.HttpToken = QStringLiteral("tok-123");
    c.HttpNumberLists = {QStringLiteral("oncall=0311112222,sip:100@pbx"), QStringLiteral("ops=0322223333")};
    c.HttpMaxJobs = 7;
    c.HttpSilence = true;
    c.HttpSilenceMinutes = 90;
    c.HttpMaxAnswerTimeout = 45;
    c.HttpMaxNumbers = 4;
    c.HttpMaxMessageLength = 300;
    c.HttpKeepDays = 9;
    c.HttpMailAllowed = {QStringLiteral("ops@example.org"), QStringLiteral("@oncall.example.org")};
    c.HttpAlertmanagerUrls = QStringLiteral("https://am1:9093 https://am2:9093/am");
    c.HttpAlertmanagerUser = QStringLiteral("ops");
    c.HttpAlertmanagerSecret = QStringLiteral("am-secret");
    c.HttpAlertmanagerCaFile = QStringLiteral("/etc/ssl/am-ca.pem");
    c.HttpAlertRetryMinutes = 3;
    c.HttpMetricsToken = QStringLiteral("scrape-1");
    c.HeartbeatMonitors = {QStringLiteral("watchdog=120,30,oncall"), QStringLiteral("backup=3600,600,0322223333")};
    c.LineFailureLimit = 5;
    return c;
}

} // namespace

// Each test builds its own page and never shows it, so no state passes from one page to the next.
// The tests change controls by object name, then read the result from writeBack(), the snippet
// functions, the labels or the testFinished signal.
class TestHttpReceiverPage : public QObject
{
    Q_OBJECT
private slots:
    void everyControlHasAnAccessibleName();
    void valuesGoBackAsTheyCame();
    void snippetAndWarning();
    void watchdogRouteIsReady();
    void addressWithoutTokenGetsOne();
    void connectionTest();
    void readsInEnglish();
};

void TestHttpReceiverPage::everyControlHasAnAccessibleName()
{
    HttpReceiverPage page(configured());
    const auto controls = page.findChildren<QWidget *>();
    int checked = 0;
    for (QWidget *w : controls) {
        // Only the kinds a user operates are checked; labels and plain containers are passed over.
        if (!qobject_cast<QAbstractButton *>(w) && !qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractSpinBox *>(w)
            && !qobject_cast<QPlainTextEdit *>(w))
            continue;
        if (qobject_cast<QLineEdit *>(w) && qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
            continue; // a spin box's own editor
        ++checked;
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName() + u' ' + w->metaObject()->className()));
    }
    // Keeps the loop from passing without having checked anything. It is a lower bound, so
    // controls can be added without touching it.
    QVERIFY(checked >= 14);
}

void TestHttpReceiverPage::valuesGoBackAsTheyCame()
{
    const TJobProp c = configured();
    HttpReceiverPage page(c);
    // Starts from defaults, so the configured values found in it afterwards must have come through
    // the page.
    TJobProp out;
    page.writeBack(out);
    QCOMPARE(out.HttpListen, c.HttpListen);
    QCOMPARE(out.HttpToken, c.HttpToken);
    QCOMPARE(out.HttpNumberLists, c.HttpNumberLists);
    QCOMPARE(out.HttpMaxJobs, 7);
    QCOMPARE(out.HttpSilence, true);
    QCOMPARE(out.HttpSilenceMinutes, 90);
    QCOMPARE(out.HttpMaxAnswerTimeout, 45);
    QCOMPARE(out.HttpMaxNumbers, 4);
    QCOMPARE(out.HttpMaxMessageLength, 300);
    QCOMPARE(out.HttpKeepDays, 9);
    QCOMPARE(out.HttpMailAllowed, c.HttpMailAllowed);
    // The allowed recipients as an operator types them: blanks and empty entries dropped.
    child<QLineEdit>(page, "EditHttpMailAllowed")->setText(QStringLiteral(" a@b.example ,, @c.example "));
    // Written into the same object again: the list must be replaced, not extended. Appending would
    // leave four entries instead of two.
    page.writeBack(out);
    QCOMPARE(out.HttpMailAllowed, (QStringList{"a@b.example", "@c.example"}));
    QCOMPARE(out.HttpAlertmanagerUrls, c.HttpAlertmanagerUrls);
    QCOMPARE(out.HttpAlertmanagerUser, c.HttpAlertmanagerUser);
    QCOMPARE(out.HttpAlertmanagerSecret, c.HttpAlertmanagerSecret);
    QCOMPARE(out.HttpAlertmanagerCaFile, c.HttpAlertmanagerCaFile);
    QCOMPARE(out.HttpAlertRetryMinutes, 3);
    // The secret is not shown as it is typed.
    QCOMPARE(child<QLineEdit>(page, "EditHttpAlertmanagerSecret")->echoMode(), QLineEdit::Password);
    QCOMPARE(out.HttpMetricsToken, c.HttpMetricsToken);
    QCOMPARE(out.HeartbeatMonitors, c.HeartbeatMonitors);
    QCOMPARE(out.LineFailureLimit, 5);

    // Blank lines of the number lists are dropped, blanks around a line too.
    child<QPlainTextEdit>(page, "MemoHttpNumberLists")->setPlainText(QStringLiteral("  a=1 \n\n b=2"));
    page.writeBack(out);
    QCOMPARE(out.HttpNumberLists, (QStringList{"a=1", "b=2"}));
}

void TestHttpReceiverPage::snippetAndWarning()
{
    HttpReceiverPage page(configured());
    auto *listen = child<QLineEdit>(page, "EditHttpListen");
    auto *warning = child<QLabel>(page, "LabelHttpExposure");
    QString snippet = page.receiverSnippet();
    // The path ends in oncall, the name before the equals sign in the first number list. The
    // closing line break makes sure nothing follows the name.
    QVERIFY2(snippet.contains(QStringLiteral("url: http://127.0.0.1:8642/api/v1/alerts/prometheus/oncall\n")), qPrintable(snippet));
    // The token comes from a file: the configuration never holds it in the clear.
    QVERIFY2(snippet.contains(QStringLiteral("credentials_file: /etc/alertmanager/quorlin.token\n")), qPrintable(snippet));
    QVERIFY2(!snippet.contains(QStringLiteral("tok-123")), qPrintable(snippet));
    QCOMPARE(child<QPlainTextEdit>(page, "MemoHttpSnippet")->toPlainText(), snippet);
    // A whole configuration that Alertmanager's own check takes as it is.
    if (QFile::exists(QStringLiteral("/usr/bin/amtool"))) {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("alertmanager.yml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(snippet.toUtf8());
        // Closed before amtool starts, so that buffered text is on disk when the other process
        // reads it.
        file.close();
        QProcess amtool;
        // Errors and normal output arrive in one stream, so the failure message below shows both.
        amtool.setProcessChannelMode(QProcess::MergedChannels);
        amtool.start(QStringLiteral("/usr/bin/amtool"), {QStringLiteral("check-config"), file.fileName()});
        QVERIFY(amtool.waitForFinished(30000));
        QVERIFY2(amtool.exitCode() == 0, amtool.readAll().constData());
    }
    // isHidden() rather than isVisible(): the page is never shown, so no label on it would count
    // as visible, whatever the page decided.
    QVERIFY(warning->isHidden());

    // Every address, without TLS: said, and allowed only on request.
    listen->setText(QStringLiteral("0.0.0.0:9000"));
    QVERIFY(!warning->isHidden());
    snippet = page.receiverSnippet();
    QVERIFY2(snippet.contains(QStringLiteral("url: http://") + QSysInfo::machineHostName() + QStringLiteral(":9000/")), qPrintable(snippet));
    child<QCheckBox>(page, "CheckBoxHttpAllowPlain")->setChecked(true);
    QVERIFY(warning->isHidden());
    // Taken back so that the warning hidden further down is due to the certificate and key alone.
    // With the box still checked that test would prove nothing.
    child<QCheckBox>(page, "CheckBoxHttpAllowPlain")->setChecked(false);
    child<QLineEdit>(page, "EditHttpCertificate")->setText(QStringLiteral("/etc/quorlin/cert.pem"));
    child<QLineEdit>(page, "EditHttpKey")->setText(QStringLiteral("/etc/quorlin/key.pem"));
    QVERIFY(warning->isHidden());
    QVERIFY2(page.receiverSnippet().contains(QStringLiteral("url: https://")), qPrintable(page.receiverSnippet()));

    // Copied as shown.
    QTest::mouseClick(child<QAbstractButton>(page, "ButtonCopySnippet"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), page.receiverSnippet());
    QTest::mouseClick(child<QAbstractButton>(page, "ButtonCopyToken"), Qt::LeftButton);
    // The clear token is copied although its field has not been unmasked yet.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("tok-123"));
    // Masked until the operator asks to see it.
    auto *token = child<QLineEdit>(page, "EditHttpToken");
    QCOMPARE(token->echoMode(), QLineEdit::Password);
    QTest::mouseClick(child<QAbstractButton>(page, "ButtonShowToken"), Qt::LeftButton);
    QCOMPARE(token->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(child<QAbstractButton>(page, "ButtonShowToken"), Qt::LeftButton);
    QCOMPARE(token->echoMode(), QLineEdit::Password);
}

void TestHttpReceiverPage::watchdogRouteIsReady()
{
    HttpReceiverPage page(configured());
    const QString snippet = page.heartbeatSnippet();
    QCOMPARE(child<QPlainTextEdit>(page, "MemoHeartbeatSnippet")->toPlainText(), snippet);
    QVERIFY2(snippet.contains(QStringLiteral("url: http://127.0.0.1:8642/api/v1/alerts/prometheus/heartbeat/watchdog\n")), qPrintable(snippet));
    // For watchdog=120,30,oncall the route repeats every 60 s, half of the 120. Unlike the
    // receiver snippet, this one holds the token itself rather than the name of a file.
    QVERIFY2(snippet.contains(QStringLiteral("repeat_interval: 60s\n")) && snippet.contains(QStringLiteral("credentials: tok-123\n")),
             qPrintable(snippet));
    child<QPlainTextEdit>(page, "MemoHeartbeatMonitors")->setPlainText(QStringLiteral("\nnightly=30,5,ops"));
    // Reads the memo, not heartbeatSnippet(), to show that editing the monitors refreshes the
    // displayed text. The leading blank line is skipped, so nightly counts as the first monitor.
    QVERIFY(child<QPlainTextEdit>(page, "MemoHeartbeatSnippet")->toPlainText().contains(u"/heartbeat/nightly\n"));

    // Merged under a configuration's root route, Alertmanager's own checker takes it.
    if (QStandardPaths::findExecutable(QStringLiteral("amtool")).isEmpty())
        QSKIP("amtool is not installed (prometheus-alertmanager; scripts/install-deps.sh installs it)");
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("alertmanager.yml")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    QString merged = page.heartbeatSnippet();
    // The root route must name a receiver. The pattern does not match "routes:", so a list of
    // child routes stays as it is.
    merged.replace(QStringLiteral("route:\n"), QStringLiteral("route:\n  receiver: default\n"));
    // Defines the receiver just named. This works only while the snippet ends inside its list of
    // receivers, with the entries not indented.
    config.write((merged + QStringLiteral("- name: default\n")).toUtf8());
    config.close();
    QProcess amtool;
    amtool.setProcessChannelMode(QProcess::MergedChannels);
    amtool.start(QStringLiteral("amtool"), {QStringLiteral("check-config"), config.fileName()});
    QVERIFY(amtool.waitForFinished(30000));
    QVERIFY2(amtool.exitCode() == 0, amtool.readAll().constData());
}

void TestHttpReceiverPage::addressWithoutTokenGetsOne()
{
    // Braces are needed here: with parentheses this line would declare a function instead of a
    // page.
    HttpReceiverPage page{TJobProp()};
    auto *token = child<QLineEdit>(page, "EditHttpToken");
    QVERIFY(token->text().isEmpty());
    // Typed key by key as a user would. setText() would emit textChanged but not textEdited.
    QTest::keyClicks(child<QLineEdit>(page, "EditHttpListen"), QStringLiteral("127.0.0.1:8642"));
    QCOMPARE(token->text().size(), 43);
    const QString first = token->text();
    QTest::mouseClick(child<QAbstractButton>(page, "ButtonNewToken"), Qt::LeftButton);
    QVERIFY(token->text() != first);
}

void TestHttpReceiverPage::connectionTest()
{
    // Declared in this order so that the receiver is destroyed first, then the service, then the
    // context they were built from.
    Context ctx;
    ctx.Config.HttpToken = QStringLiteral("right");
    JobService service(ctx);
    HttpReceiver receiver(ctx, service);
    const quint16 port = freePort();
    QVERIFY(receiver.start(QStringLiteral("127.0.0.1:%1").arg(port)));

    TJobProp c;
    c.HttpListen = QStringLiteral("127.0.0.1:%1").arg(port);
    c.HttpToken = QStringLiteral("right");
    HttpReceiverPage page(c, testHttpConnection);
    // Must exist before the click, or an outcome reported early would be missed.
    QSignalSpy done(&page, &HttpReceiverPage::testFinished);
    QTest::mouseClick(child<QAbstractButton>(page, "ButtonHttpTest"), Qt::LeftButton);
    // wait() runs the event loop and counts only signals that arrive during it, so the outcome has
    // to come after the click has returned.
    QVERIFY(done.wait(10000));
    // takeFirst() also empties the spy, so the next outcome is again the first entry.
    QCOMPARE(done.takeFirst().at(0).toBool(), true);

    child<QLineEdit>(page, "EditHttpToken")->setText(QStringLiteral("wrong"));
    page.runConnectionTest();
    QVERIFY(done.wait(10000));
    QList<QVariant> outcome = done.takeFirst();
    QCOMPARE(outcome.at(0).toBool(), false);
    // The message must name the token (トークン), so that a refused token can be told from a failed
    // connection.
    QVERIFY2(outcome.at(1).toString().contains(QStringLiteral("トークン")), qPrintable(outcome.at(1).toString()));
    QCOMPARE(child<QLabel>(page, "LabelHttpTestResult")->text(), outcome.at(1).toString());

    // The field still holds the wrong token, but with nobody listening the connection fails before
    // a token can matter, so the expected message changes to "could not connect".
    receiver.stop();
    page.runConnectionTest();
    QVERIFY(done.wait(10000));
    outcome = done.takeFirst();
    QCOMPARE(outcome.at(0).toBool(), false);
    QVERIFY2(outcome.at(1).toString().startsWith(QStringLiteral("接続できませんでした")), qPrintable(outcome.at(1).toString()));
}

void TestHttpReceiverPage::readsInEnglish()
{
    QVERIFY(Languages::use(Language::English));
    // Runs on every way out, including the early return of a failed check, so the Japanese texts
    // expected elsewhere stay valid. It needs a named variable: an unnamed guard would switch back
    // at once.
    const auto japaneseAgain = qScopeGuard([] { Languages::use(Language::Japanese); });
    TJobProp c = configured();
    // Not loopback and without TLS, so the warning already applies when the page is built.
    c.HttpListen = QStringLiteral("0.0.0.0:9000");
    HttpReceiverPage page(c, testHttpConnection);
    QCOMPARE(HttpReceiverPage::caption(), QStringLiteral("HTTP Receiver"));
    QCOMPARE(child<QLabel>(page, "EditHttpListenLabel")->text(), QStringLiteral("Listen address"));
    QCOMPARE(child<QAbstractButton>(page, "ButtonHttpTest")->text(), QStringLiteral("Test Connection"));
    QVERIFY(child<QLabel>(page, "LabelHttpExposure")->text().startsWith(QStringLiteral("Listening on an address other than loopback")));

    // An outcome of the test in the language of the run; the address as typed.
    QSignalSpy done(&page, &HttpReceiverPage::testFinished);
    child<QLineEdit>(page, "EditHttpListen")->setText(QStringLiteral("nowhere:port"));
    page.runConnectionTest();
    // No wait here: an address that cannot be parsed is reported before runConnectionTest()
    // returns. Waiting for a further signal would only time out.
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(0).toBool(), false);
    QCOMPARE(done.first().at(1).toString(), QStringLiteral("The listen address is not valid: nowhere:port"));
    QCOMPARE(child<QLabel>(page, "LabelHttpTestResult")->text(), done.first().at(1).toString());
}

// Creates a QApplication, which the widgets and the clipboard need; the variant without a GUI
// would not do.
QTEST_MAIN(TestHttpReceiverPage)
#include "tst_httpreceiverpage.moc"
