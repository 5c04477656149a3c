#include "httpsettingspage.h"

#include "filedialog.h"
#include "formwidgets.h"
#include "httpsettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

const char *const Caption = QT_TRANSLATE_NOOP("HttpReceiverPage", "HTTP受信");

const char *const GroupServer = QT_TRANSLATE_NOOP("HttpReceiverPage", "HTTPサーバー");
const char *const GroupAlerts = QT_TRANSLATE_NOOP("HttpReceiverPage", "アラート");
const char *const GroupSnippet = QT_TRANSLATE_NOOP("HttpReceiverPage", "Alertmanagerの設定 (receivers:)");
const char *const LabelListen = QT_TRANSLATE_NOOP("HttpReceiverPage", "待ち受けアドレス");
const char *const ListenHint = QT_TRANSLATE_NOOP("HttpReceiverPage", "127.0.0.1:8642 (空欄: 使わない)");
const char *const LabelToken = QT_TRANSLATE_NOOP("HttpReceiverPage", "トークン");
const char *const CopyCaption = QT_TRANSLATE_NOOP("HttpReceiverPage", "コピー");
const char *const CopyTokenName = QT_TRANSLATE_NOOP("HttpReceiverPage", "トークンをコピー");
const char *const NewTokenCaption = QT_TRANSLATE_NOOP("HttpReceiverPage", "新しいトークン");
const char *const LabelCertificate = QT_TRANSLATE_NOOP("HttpReceiverPage", "証明書ファイル");
const char *const LabelKey = QT_TRANSLATE_NOOP("HttpReceiverPage", "秘密鍵ファイル");
const char *const BrowseCaption = QT_TRANSLATE_NOOP("HttpReceiverPage", "参照...");
const char *const BrowseCertificateName = QT_TRANSLATE_NOOP("HttpReceiverPage", "証明書ファイルを参照");
const char *const BrowseKeyName = QT_TRANSLATE_NOOP("HttpReceiverPage", "秘密鍵ファイルを参照");
const char *const PemFilter = QT_TRANSLATE_NOOP("HttpReceiverPage", "PEMファイル (*.pem *.crt *.key);;すべてのファイル (*)");
const char *const AllowPlainCaption = QT_TRANSLATE_NOOP("HttpReceiverPage", "TLSなしでループバック以外のアドレスでも待ち受ける");
const char *const ExposureWarning = QT_TRANSLATE_NOOP("HttpReceiverPage",
                                                    "ループバック以外のアドレスで待ち受けるには、証明書と秘密鍵 (TLS) が必要です。"
                                                    "TLSなしでは、トークンがネットワークを平文で流れます。");
const char *const LabelMaxJobs = QT_TRANSLATE_NOOP("HttpReceiverPage", "HTTPから作られる未完了ジョブの上限");
const char *const LabelNumberLists = QT_TRANSLATE_NOOP("HttpReceiverPage", "番号リスト (1行に「名前=番号,番号」)");
const char *const SilenceCaption = QT_TRANSLATE_NOOP("HttpReceiverPage", "電話で確認されたアラートをAlertmanagerでサイレンスする");
const char *const LabelSilenceMinutes = QT_TRANSLATE_NOOP("HttpReceiverPage", "サイレンスの長さ");
const char *const MinutesUnit = QT_TRANSLATE_NOOP("HttpReceiverPage", "分");
const char *const CopySnippetName = QT_TRANSLATE_NOOP("HttpReceiverPage", "Alertmanagerの設定をコピー");
const char *const GroupMonitoring = QT_TRANSLATE_NOOP("HttpReceiverPage", "監視 (メトリクスとハートビート)");
const char *const LabelMetricsToken = QT_TRANSLATE_NOOP("HttpReceiverPage", "/metrics 用のトークン (空欄: 上のトークンのみ)");
const char *const LabelHeartbeats =
    QT_TRANSLATE_NOOP("HttpReceiverPage", "ハートビート監視 (1行に「名前=間隔秒,猶予秒,番号または番号リスト名」)");
const char *const LabelLineFailures = QT_TRANSLATE_NOOP("HttpReceiverPage", "回線の異常とみなす連続失敗回数");
const char *const LabelHeartbeatSnippet = QT_TRANSLATE_NOOP("HttpReceiverPage", "WatchdogアラートのAlertmanager設定 (route: と receivers:)");
const char *const CopyHeartbeatSnippetName = QT_TRANSLATE_NOOP("HttpReceiverPage", "Watchdogの設定をコピー");
const char *const TestCaption = QT_TRANSLATE_NOOP("HttpReceiverPage", "接続テスト");
const char *const TestResultName = QT_TRANSLATE_NOOP("HttpReceiverPage", "接続テストの結果");
const char *const RestartNote = QT_TRANSLATE_NOOP("HttpReceiverPage", "待ち受けアドレスとTLSの変更は次回の起動から有効になります。");
const char *const TestRunning = QT_TRANSLATE_NOOP("HttpReceiverPage", "接続しています...");
const char *const CertificateTitle = QT_TRANSLATE_NOOP("HttpReceiverPage", "証明書ファイルの選択");
const char *const KeyTitle = QT_TRANSLATE_NOOP("HttpReceiverPage", "秘密鍵ファイルの選択");

// A text of the page in the program's language, translated where it is shown.
QString tx(const char *text)
{
    return QCoreApplication::translate("HttpReceiverPage", text);
}

QHBoxLayout *row(std::initializer_list<QWidget *> widgets)
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    bool first = true;
    for (QWidget *w : widgets) {
        layout->addWidget(w, first ? 1 : 0);
        first = false;
    }
    return layout;
}

// Alertmanager's `receivers:` entry for the receiver's settings `c`.
QString receiverSnippetFor(const TJobProp &c)
{
    const bool tls = !c.HttpCertificate.isEmpty() && !c.HttpKey.isEmpty();
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8642;
    if (const auto where = ListenAddress::parse(c.HttpListen)) {
        // Alertmanager on another machine reaches a wildcard address by this machine's name.
        host = HttpSettings::isWildcard(where->address) ? QSysInfo::machineHostName() : HttpSettings::reachableHost(where->address);
        port = where->port;
    }
    QString path = QStringLiteral("/api/v1/alerts/prometheus?numbers=NUMBER");
    if (!c.HttpNumberLists.isEmpty())
        path = QStringLiteral("/api/v1/alerts/prometheus/") + c.HttpNumberLists.constFirst().section(u'=', 0, 0).trimmed();
    return QStringLiteral("receivers:\n"
                          "- name: quorlin\n"
                          "  webhook_configs:\n"
                          "  - url: %1://%2:%3%4\n"
                          "    send_resolved: true\n"
                          "    http_config:\n"
                          "      authorization:\n"
                          "        credentials: %5\n")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(port)
        .arg(path, c.HttpToken);
}

} // namespace

QString HttpReceiverPage::caption()
{
    return tx(Caption);
}

HttpReceiverPage::HttpReceiverPage(const TJobProp &config, HttpConnectionTest connectionTest, QWidget *parent)
    : QWidget(parent), m_connectionTest(std::move(connectionTest))
{
    setObjectName(QStringLiteral("TabSheetHttp"));
    setAccessibleName(caption());

    auto *server = named(new QGroupBox(tx(GroupServer), this), "GroupBoxHttpServer", tx(GroupServer));
    m_listen = named(new QLineEdit(config.HttpListen, server), "EditHttpListen", tx(LabelListen));
    m_listen->setPlaceholderText(tx(ListenHint));
    m_listen->setAccessibleDescription(tx(ListenHint));
    m_token = named(new QLineEdit(config.HttpToken, server), "EditHttpToken", tx(LabelToken));
    m_copyToken = named(new QPushButton(tx(CopyCaption), server), "ButtonCopyToken", tx(CopyTokenName));
    m_newToken = named(new QPushButton(tx(NewTokenCaption), server), "ButtonNewToken", tx(NewTokenCaption));
    m_certificate = named(new QLineEdit(config.HttpCertificate, server), "EditHttpCertificate", tx(LabelCertificate));
    auto *browseCertificate = named(new QPushButton(tx(BrowseCaption), server), "ButtonHttpCertificate", tx(BrowseCertificateName));
    m_key = named(new QLineEdit(config.HttpKey, server), "EditHttpKey", tx(LabelKey));
    auto *browseKey = named(new QPushButton(tx(BrowseCaption), server), "ButtonHttpKey", tx(BrowseKeyName));
    m_allowPlain = named(new QCheckBox(tx(AllowPlainCaption), server), "CheckBoxHttpAllowPlain", tx(AllowPlainCaption));
    m_allowPlain->setChecked(config.HttpAllowPlain);
    m_exposure = named(new QLabel(tx(ExposureWarning), server), "LabelHttpExposure", tx(ExposureWarning));
    m_exposure->setWordWrap(true);
    m_exposure->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_test = named(new QPushButton(tx(TestCaption), server), "ButtonHttpTest", tx(TestCaption));
    m_test->setEnabled(bool(m_connectionTest));
    m_testResult = named(new QLabel(server), "LabelHttpTestResult", tx(TestResultName));
    m_testResult->setWordWrap(true);
    auto *note = named(new QLabel(tx(RestartNote), server), "LabelHttpRestartNote", tx(RestartNote));
    note->setWordWrap(true);
    auto *serverForm = new QFormLayout(server);
    serverForm->addRow(buddyLabel(tx(LabelListen), m_listen, server), m_listen);
    serverForm->addRow(buddyLabel(tx(LabelToken), m_token, server), row({m_token, m_copyToken, m_newToken}));
    serverForm->addRow(buddyLabel(tx(LabelCertificate), m_certificate, server), row({m_certificate, browseCertificate}));
    serverForm->addRow(buddyLabel(tx(LabelKey), m_key, server), row({m_key, browseKey}));
    serverForm->addRow(m_allowPlain);
    serverForm->addRow(m_exposure);
    serverForm->addRow(row({m_testResult, m_test}));
    serverForm->addRow(note);

    auto *alerts = named(new QGroupBox(tx(GroupAlerts), this), "GroupBoxHttpAlerts", tx(GroupAlerts));
    m_numberLists = named(new QPlainTextEdit(config.HttpNumberLists.join(u'\n'), alerts), "MemoHttpNumberLists", tx(LabelNumberLists));
    m_numberLists->setTabChangesFocus(true);
    m_numberLists->setMaximumHeight(fontMetrics().lineSpacing() * 5);
    m_maxJobs = named(new QSpinBox(alerts), "SpinHttpMaxJobs", tx(LabelMaxJobs));
    m_maxJobs->setRange(1, 100000);
    m_maxJobs->setValue(qMax(1, config.HttpMaxJobs));
    m_silence = named(new QCheckBox(tx(SilenceCaption), alerts), "CheckBoxHttpSilence", tx(SilenceCaption));
    m_silence->setChecked(config.HttpSilence);
    m_silenceMinutes = named(new QSpinBox(alerts), "SpinHttpSilenceMinutes", tx(LabelSilenceMinutes));
    m_silenceMinutes->setRange(1, 7 * 24 * 60);
    m_silenceMinutes->setSuffix(u' ' + tx(MinutesUnit));
    m_silenceMinutes->setAccessibleDescription(tx(MinutesUnit));
    m_silenceMinutes->setValue(qMax(1, config.HttpSilenceMinutes));
    auto *alertForm = new QFormLayout(alerts);
    alertForm->addRow(buddyLabel(tx(LabelNumberLists), m_numberLists, alerts));
    alertForm->addRow(m_numberLists);
    alertForm->addRow(buddyLabel(tx(LabelMaxJobs), m_maxJobs, alerts), m_maxJobs);
    alertForm->addRow(m_silence);
    alertForm->addRow(buddyLabel(tx(LabelSilenceMinutes), m_silenceMinutes, alerts), m_silenceMinutes);

    auto *monitoring = named(new QGroupBox(tx(GroupMonitoring), this), "GroupBoxHttpMonitoring", tx(GroupMonitoring));
    m_metricsToken = named(new QLineEdit(config.HttpMetricsToken, monitoring), "EditHttpMetricsToken", tx(LabelMetricsToken));
    m_heartbeats = named(new QPlainTextEdit(config.HeartbeatMonitors.join(u'\n'), monitoring), "MemoHeartbeatMonitors",
                         tx(LabelHeartbeats));
    m_heartbeats->setTabChangesFocus(true);
    m_heartbeats->setMaximumHeight(fontMetrics().lineSpacing() * 4);
    m_lineFailures = named(new QSpinBox(monitoring), "SpinLineFailureLimit", tx(LabelLineFailures));
    m_lineFailures->setRange(1, 100);
    m_lineFailures->setValue(qBound(1, config.LineFailureLimit, 100));
    m_heartbeatSnippet = named(new QPlainTextEdit(monitoring), "MemoHeartbeatSnippet", tx(LabelHeartbeatSnippet));
    m_heartbeatSnippet->setReadOnly(true);
    m_heartbeatSnippet->setTabChangesFocus(true);
    m_heartbeatSnippet->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_heartbeatSnippet->setMaximumHeight(fontMetrics().lineSpacing() * 8);
    m_copyHeartbeatSnippet = named(new QPushButton(tx(CopyCaption), monitoring), "ButtonCopyHeartbeatSnippet", tx(CopyHeartbeatSnippetName));
    auto *monitoringForm = new QFormLayout(monitoring);
    monitoringForm->addRow(buddyLabel(tx(LabelMetricsToken), m_metricsToken, monitoring), m_metricsToken);
    monitoringForm->addRow(buddyLabel(tx(LabelLineFailures), m_lineFailures, monitoring), m_lineFailures);
    monitoringForm->addRow(buddyLabel(tx(LabelHeartbeats), m_heartbeats, monitoring));
    monitoringForm->addRow(m_heartbeats);
    monitoringForm->addRow(buddyLabel(tx(LabelHeartbeatSnippet), m_heartbeatSnippet, monitoring));
    monitoringForm->addRow(m_heartbeatSnippet);
    monitoringForm->addRow(row({new QWidget(monitoring), m_copyHeartbeatSnippet}));

    auto *snippet = named(new QGroupBox(tx(GroupSnippet), this), "GroupBoxHttpSnippet", tx(GroupSnippet));
    m_snippet = named(new QPlainTextEdit(snippet), "MemoHttpSnippet", tx(GroupSnippet));
    m_snippet->setReadOnly(true);
    m_snippet->setTabChangesFocus(true);
    m_snippet->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_copySnippet = named(new QPushButton(tx(CopyCaption), snippet), "ButtonCopySnippet", tx(CopySnippetName));
    auto *snippetLayout = new QVBoxLayout(snippet);
    snippetLayout->addWidget(m_snippet, 1);
    snippetLayout->addWidget(m_copySnippet, 0, Qt::AlignRight);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(alerts);
    layout->addWidget(monitoring);
    layout->addWidget(snippet, 1);

    connect(m_copyToken, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_token->text()); });
    connect(m_copySnippet, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_snippet->toPlainText()); });
    connect(m_copyHeartbeatSnippet, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_heartbeatSnippet->toPlainText()); });
    connect(m_heartbeats, &QPlainTextEdit::textChanged, this, &HttpReceiverPage::updateDerived);
    connect(m_newToken, &QPushButton::clicked, this, [this] { m_token->setText(HttpSettings::newToken()); });
    connect(browseCertificate, &QPushButton::clicked, this, [this] { chooseFile(m_certificate, tx(CertificateTitle)); });
    connect(browseKey, &QPushButton::clicked, this, [this] { chooseFile(m_key, tx(KeyTitle)); });
    connect(m_test, &QPushButton::clicked, this, &HttpReceiverPage::runConnectionTest);
    for (QLineEdit *field : {m_listen, m_token, m_certificate, m_key})
        connect(field, &QLineEdit::textChanged, this, &HttpReceiverPage::updateDerived);
    connect(m_allowPlain, &QCheckBox::toggled, this, &HttpReceiverPage::updateDerived);
    connect(m_numberLists, &QPlainTextEdit::textChanged, this, &HttpReceiverPage::updateDerived);
    // The receiver is switched on by giving it an address: it needs a token from then on.
    connect(m_listen, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!text.trimmed().isEmpty() && m_token->text().isEmpty())
            m_token->setText(HttpSettings::newToken());
    });
    updateDerived();
}

void HttpReceiverPage::writeBack(TJobProp &config) const
{
    config.HttpListen = m_listen->text().trimmed();
    config.HttpToken = m_token->text().trimmed();
    config.HttpCertificate = m_certificate->text().trimmed();
    config.HttpKey = m_key->text().trimmed();
    config.HttpAllowPlain = m_allowPlain->isChecked();
    config.HttpMaxJobs = m_maxJobs->value();
    QStringList lists;
    for (const QString &line : m_numberLists->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty())
            lists << line.trimmed();
    config.HttpNumberLists = lists;
    config.HttpSilence = m_silence->isChecked();
    config.HttpSilenceMinutes = m_silenceMinutes->value();
    config.HttpMetricsToken = m_metricsToken->text().trimmed();
    QStringList monitors;
    for (const QString &line : m_heartbeats->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty())
            monitors << line.trimmed();
    config.HeartbeatMonitors = monitors;
    config.LineFailureLimit = m_lineFailures->value();
}

QString HttpReceiverPage::heartbeatSnippet() const
{
    TJobProp c;
    writeBack(c);
    return HttpSettings::watchdogSnippet(c);
}

QString HttpReceiverPage::receiverSnippet() const
{
    TJobProp c;
    writeBack(c);
    return receiverSnippetFor(c);
}

void HttpReceiverPage::updateDerived()
{
    TJobProp c;
    writeBack(c);
    const auto where = ListenAddress::parse(c.HttpListen);
    m_exposure->setVisible(where && !HttpSettings::exposureProblem(where->address, c).isEmpty());
    m_snippet->setPlainText(receiverSnippetFor(c));
    m_heartbeatSnippet->setPlainText(HttpSettings::watchdogSnippet(c));
}

void HttpReceiverPage::chooseFile(QLineEdit *field, const QString &title)
{
    QPointer<QLineEdit> target(field);
    FileDialog::getOpenFileName(this, title, tx(PemFilter), [target](const QString &name) {
        if (target)
            target->setText(name);
    });
}

void HttpReceiverPage::runConnectionTest()
{
    if (!m_connectionTest || m_testOwner)
        return;
    TJobProp c;
    writeBack(c);
    m_test->setEnabled(false);
    m_testResult->setText(tx(TestRunning));
    // The test lives in this owner: closing the page ends it.
    m_testOwner = new QObject(this);
    m_connectionTest(m_testOwner, c, [this](bool ok, const QString &text) {
        m_testOwner->deleteLater();
        m_testOwner = nullptr;
        m_testResult->setText(text);
        m_test->setEnabled(true);
        emit testFinished(ok, text);
    });
}
