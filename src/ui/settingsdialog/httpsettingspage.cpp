/*
 * Edits the HTTP receiver's settings, from address, token and TLS files to job limits,
 * Alertmanager access and monitoring, and previews configuration text made from them. The
 * constructor copies a TJobProp into the widgets, and writeBack copies the widgets into a
 * TJobProp; no settings object is kept in between. writeBack also fills temporary copies for the
 * previews and the connection test, which therefore follow edits that have not been applied yet.
 * Changes to the connected fields run updateDerived, which refreshes the exposure warning and both
 * snippets. The connection test itself is a function handed in by the caller; its result returns
 * through a callback and goes out as testFinished.
 */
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

// The constants hold the source text, marked for translation under the context "HttpReceiverPage".
// That is the context HttpReceiverPage::tr looks in, so a mark with another one would stay
// untranslated.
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
const char *const ShowTokenCaption = QT_TRANSLATE_NOOP("HttpReceiverPage", "表示");
const char *const ShowTokenName = QT_TRANSLATE_NOOP("HttpReceiverPage", "トークンを表示");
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
const char *const LabelMailAllowed = QT_TRANSLATE_NOOP("HttpReceiverPage", "通知メールを送ってよい宛先 (アドレスまたは @ドメイン、カンマ区切り)");
const char *const LabelMaxAnswerTimeout = QT_TRANSLATE_NOOP("HttpReceiverPage", "HTTPのジョブの呼出待ち時間の上限");
const char *const LabelMaxNumbers = QT_TRANSLATE_NOOP("HttpReceiverPage", "HTTPのジョブ1件の電話番号の上限");
const char *const LabelMaxMessage = QT_TRANSLATE_NOOP("HttpReceiverPage", "HTTPのジョブのメッセージの上限 (文字)");
const char *const LabelKeepDays = QT_TRANSLATE_NOOP("HttpReceiverPage", "終了したHTTPのジョブを残す日数");
const char *const SecondsUnit = QT_TRANSLATE_NOOP("HttpReceiverPage", "秒");
const char *const DaysUnit = QT_TRANSLATE_NOOP("HttpReceiverPage", "日");
const char *const LabelNumberLists = QT_TRANSLATE_NOOP("HttpReceiverPage", "番号リスト (1行に「名前=番号,番号」)");
const char *const SilenceCaption = QT_TRANSLATE_NOOP("HttpReceiverPage", "電話で確認されたアラートをAlertmanagerでサイレンスする");
const char *const LabelSilenceMinutes = QT_TRANSLATE_NOOP("HttpReceiverPage", "サイレンスの長さ");
const char *const MinutesUnit = QT_TRANSLATE_NOOP("HttpReceiverPage", "分");
const char *const LabelAlertmanagerUrls = QT_TRANSLATE_NOOP("HttpReceiverPage", "サイレンスを送るAlertmanager (APIのURL、空白区切り)");
const char *const AlertmanagerUrlsHint = QT_TRANSLATE_NOOP("HttpReceiverPage", "http://127.0.0.1:9093 (通知のexternalURLがこのどれかのときだけ)");
const char *const LabelAlertmanagerUser = QT_TRANSLATE_NOOP("HttpReceiverPage", "Alertmanagerのユーザー (Basic認証、空欄: Bearer)");
const char *const LabelAlertmanagerSecret = QT_TRANSLATE_NOOP("HttpReceiverPage", "Alertmanagerのパスワードまたはトークン");
const char *const LabelAlertmanagerCaFile = QT_TRANSLATE_NOOP("HttpReceiverPage", "AlertmanagerのCA証明書ファイル");
const char *const BrowseCaFileName = QT_TRANSLATE_NOOP("HttpReceiverPage", "AlertmanagerのCA証明書ファイルを参照");
const char *const CaFileTitle = QT_TRANSLATE_NOOP("HttpReceiverPage", "CA証明書ファイルの選択");
const char *const GrafanaNote = QT_TRANSLATE_NOOP("HttpReceiverPage",
                                                 "Grafanaからの通知にはサイレンスを作成しません。Grafanaのサイレンスは Grafana で作成してください。");
const char *const LabelAlertRetry = QT_TRANSLATE_NOOP("HttpReceiverPage", "確認されないアラートを再び呼び出すまで");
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

// Lays widgets side by side in one form row. The first takes the spare width and the others keep
// their size, so the order of the list matters: the field comes first, its buttons after it.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets)
{
    auto *layout = new QHBoxLayout;
    // Without this the layout's own margins would set the row in from the rows that hold a single
    // widget.
    layout->setContentsMargins(0, 0, 0, 0);
    bool first = true;
    for (QWidget *w : widgets) {
        layout->addWidget(w, first ? 1 : 0);
        first = false;
    }
    return layout;
}

// Where the snippet has Alertmanager read the token (the token itself goes there).
constexpr const char *TokenFileForAlertmanager = "/etc/alertmanager/quorlin.token";

// Alertmanager's configuration for the receiver's settings `c`.
QString receiverSnippetFor(const TJobProp &c)
{
    // Both files are needed for https; a certificate without its key, or the reverse, gives an
    // http URL.
    const bool tls = !c.HttpCertificate.isEmpty() && !c.HttpKey.isEmpty();
    // These two values remain in the text when the address is empty or does not parse, so the
    // snippet is complete even before the receiver is configured.
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8642;
    if (const auto where = ListenAddress::parse(c.HttpListen)) {
        // Alertmanager on another machine reaches a wildcard address by this machine's name.
        host = HttpSettings::isWildcard(where->address) ? QSysInfo::machineHostName() : HttpSettings::reachableHost(where->address);
        port = where->port;
    }
    // NUMBER is left for the reader to replace by a telephone number; it appears as long as no
    // number list is defined.
    QString path = QStringLiteral("/api/v1/alerts/prometheus?numbers=NUMBER");
    // The first list is addressed by its name, the part before "=": "ops=100,200" turns the path
    // into /api/v1/alerts/prometheus/ops. Further lists do not appear in the snippet.
    if (!c.HttpNumberLists.isEmpty())
        path = QStringLiteral("/api/v1/alerts/prometheus/") + c.HttpNumberLists.constFirst().section(u'=', 0, 0).trimmed();
    // A whole configuration as Alertmanager takes it (amtool check-config
    // accepts it as it is); the token is read from a file of its own, not
    // copied into the configuration in the clear.
    return QStringLiteral("route:\n"
                          "  receiver: quorlin\n"
                          "  group_by: [alertname, instance]\n"
                          "  group_wait: 10s\n"
                          "receivers:\n"
                          "- name: quorlin\n"
                          "  webhook_configs:\n"
                          "  - url: %1://%2:%3%4\n"
                          "    send_resolved: true\n"
                          "    http_config:\n"
                          "      authorization:\n"
                          "        credentials_file: %5\n")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(port)
        .arg(path, QLatin1String(TokenFileForAlertmanager));
}

} // namespace

// The caption is a function and not a constant, so that it is translated when it is asked for,
// after the translator has been installed.
QString HttpReceiverPage::caption()
{
    return HttpReceiverPage::tr(Caption);
}

// Fills the widgets from `config` without keeping a reference to it, and takes over
// `connectionTest`, which may be empty. The widgets get their values before the field signals are
// connected, so updateDerived runs once at the end and not for each value loaded.
HttpReceiverPage::HttpReceiverPage(const TJobProp &config, HttpConnectionTest connectionTest, QWidget *parent)
    : QWidget(parent), m_connectionTest(std::move(connectionTest))
{
    setObjectName(QStringLiteral("TabSheetHttp"));
    setAccessibleName(caption());

    auto *server = named(new QGroupBox(HttpReceiverPage::tr(GroupServer), this), "GroupBoxHttpServer", HttpReceiverPage::tr(GroupServer));
    m_listen = named(new QLineEdit(config.HttpListen, server), "EditHttpListen", HttpReceiverPage::tr(LabelListen));
    m_listen->setPlaceholderText(HttpReceiverPage::tr(ListenHint));
    // The placeholder vanishes with the first character, so screen readers get the hint as a
    // description that stays.
    m_listen->setAccessibleDescription(HttpReceiverPage::tr(ListenHint));
    m_token = named(new QLineEdit(config.HttpToken, server), "EditHttpToken", HttpReceiverPage::tr(LabelToken));
    m_copyToken = named(new QPushButton(HttpReceiverPage::tr(CopyCaption), server), "ButtonCopyToken", HttpReceiverPage::tr(CopyTokenName));
    m_newToken = named(new QPushButton(HttpReceiverPage::tr(NewTokenCaption), server), "ButtonNewToken", HttpReceiverPage::tr(NewTokenCaption));
    // Shown masked: a glance over the operator's shoulder must not take it.
    m_token->setEchoMode(QLineEdit::Password);
    auto *showToken = named(new QPushButton(HttpReceiverPage::tr(ShowTokenCaption), server), "ButtonShowToken", HttpReceiverPage::tr(ShowTokenName));
    // A checkable button stays down while the token is readable. Just the display changes: text()
    // returns the real token in both modes, so copying and writeBack work while it is masked.
    showToken->setCheckable(true);
    connect(showToken, &QPushButton::toggled, this,
            [this](bool shown) { m_token->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    m_certificate = named(new QLineEdit(config.HttpCertificate, server), "EditHttpCertificate", HttpReceiverPage::tr(LabelCertificate));
    auto *browseCertificate = named(new QPushButton(HttpReceiverPage::tr(BrowseCaption), server), "ButtonHttpCertificate", HttpReceiverPage::tr(BrowseCertificateName));
    m_key = named(new QLineEdit(config.HttpKey, server), "EditHttpKey", HttpReceiverPage::tr(LabelKey));
    auto *browseKey = named(new QPushButton(HttpReceiverPage::tr(BrowseCaption), server), "ButtonHttpKey", HttpReceiverPage::tr(BrowseKeyName));
    m_allowPlain = named(new QCheckBox(HttpReceiverPage::tr(AllowPlainCaption), server), "CheckBoxHttpAllowPlain", HttpReceiverPage::tr(AllowPlainCaption));
    m_allowPlain->setChecked(config.HttpAllowPlain);
    // updateDerived shows or hides this label; the text itself does not change.
    m_exposure = named(new QLabel(HttpReceiverPage::tr(ExposureWarning), server), "LabelHttpExposure", HttpReceiverPage::tr(ExposureWarning));
    m_exposure->setWordWrap(true);
    m_exposure->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_test = named(new QPushButton(HttpReceiverPage::tr(TestCaption), server), "ButtonHttpTest", HttpReceiverPage::tr(TestCaption));
    // Without a test function there is nothing to run, so the button stays disabled;
    // runConnectionTest checks the same condition again.
    m_test->setEnabled(bool(m_connectionTest));
    m_testResult = named(new QLabel(server), "LabelHttpTestResult", HttpReceiverPage::tr(TestResultName));
    m_testResult->setWordWrap(true);
    auto *note = named(new QLabel(HttpReceiverPage::tr(RestartNote), server), "LabelHttpRestartNote", HttpReceiverPage::tr(RestartNote));
    note->setWordWrap(true);
    auto *serverForm = new QFormLayout(server);
    serverForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelListen), m_listen, server), m_listen);
    serverForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelToken), m_token, server), row({m_token, showToken, m_copyToken, m_newToken}));
    serverForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelCertificate), m_certificate, server), row({m_certificate, browseCertificate}));
    serverForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelKey), m_key, server), row({m_key, browseKey}));
    serverForm->addRow(m_allowPlain);
    serverForm->addRow(m_exposure);
    serverForm->addRow(row({m_testResult, m_test}));
    serverForm->addRow(note);

    auto *alerts = named(new QGroupBox(HttpReceiverPage::tr(GroupAlerts), this), "GroupBoxHttpAlerts", HttpReceiverPage::tr(GroupAlerts));
    // One list per line, joined here and split again at the line breaks in writeBack.
    m_numberLists = named(new QPlainTextEdit(config.HttpNumberLists.join(u'\n'), alerts), "MemoHttpNumberLists", HttpReceiverPage::tr(LabelNumberLists));
    // Tab leaves the editor for the next field instead of entering a tab character.
    m_numberLists->setTabChangesFocus(true);
    m_numberLists->setMaximumHeight(fontMetrics().lineSpacing() * 5);
    m_maxJobs = named(new QSpinBox(alerts), "SpinHttpMaxJobs", HttpReceiverPage::tr(LabelMaxJobs));
    // The range is set before the value, since a new spin box stops at 99 and would cut a stored
    // 500 down to it. Values below 1 are shown as 1, and values above the maximum are cut to it by
    // the box.
    m_maxJobs->setRange(1, 100000);
    m_maxJobs->setValue(qMax(1, config.HttpMaxJobs));
    // Builds one numeric limit from 1 to `maximum`. `label` and `unit` arrive as source texts and
    // are translated here. The stored value is brought into the range: with a maximum of 3600, 0
    // is shown as 1 and 5000 as 3600. Such a corrected number is what writeBack stores, even if
    // the field was never touched.
    const auto bound = [alerts](const char *name, const char *label, const char *unit, int maximum, int value) {
        auto *spin = named(new QSpinBox(alerts), name, HttpReceiverPage::tr(label));
        spin->setRange(1, maximum);
        // The unit is optional: a null pointer leaves the bare number. The suffix is display only,
        // and value() still returns the number.
        if (unit) {
            spin->setSuffix(u' ' + HttpReceiverPage::tr(unit));
            spin->setAccessibleDescription(HttpReceiverPage::tr(unit));
        }
        spin->setValue(qBound(1, value, maximum));
        return spin;
    };
    // 3600 seconds, so a job that comes over HTTP can be allowed to ring for at most an hour.
    m_maxAnswerTimeout = bound("SpinHttpMaxAnswerTimeout", LabelMaxAnswerTimeout, SecondsUnit, 3600, config.HttpMaxAnswerTimeout);
    // A plain count has no unit to show; the limit on the message length below does without one
    // too, as its label already says that it counts characters.
    m_maxNumbers = bound("SpinHttpMaxNumbers", LabelMaxNumbers, nullptr, 1000, config.HttpMaxNumbers);
    m_maxMessage = bound("SpinHttpMaxMessageLength", LabelMaxMessage, nullptr, 65536, config.HttpMaxMessageLength);
    m_keepDays = bound("SpinHttpKeepDays", LabelKeepDays, DaysUnit, 3650, config.HttpKeepDays);
    // Joined with a comma and a space for reading; writeBack splits at the comma and trims, so the
    // entries come back unchanged.
    m_mailAllowed = named(new QLineEdit(config.HttpMailAllowed.join(QStringLiteral(", ")), alerts), "EditHttpMailAllowed",
                          HttpReceiverPage::tr(LabelMailAllowed));
    m_silence = named(new QCheckBox(HttpReceiverPage::tr(SilenceCaption), alerts), "CheckBoxHttpSilence", HttpReceiverPage::tr(SilenceCaption));
    m_silence->setChecked(config.HttpSilence);
    m_silenceMinutes = named(new QSpinBox(alerts), "SpinHttpSilenceMinutes", HttpReceiverPage::tr(LabelSilenceMinutes));
    // 7 * 24 * 60 is 10080 minutes, one week.
    m_silenceMinutes->setRange(1, 7 * 24 * 60);
    m_silenceMinutes->setSuffix(u' ' + HttpReceiverPage::tr(MinutesUnit));
    m_silenceMinutes->setAccessibleDescription(HttpReceiverPage::tr(MinutesUnit));
    m_silenceMinutes->setValue(qMax(1, config.HttpSilenceMinutes));
    m_alertRetryMinutes = named(new QSpinBox(alerts), "SpinHttpAlertRetryMinutes", HttpReceiverPage::tr(LabelAlertRetry));
    // 24 * 60 is 1440 minutes, so an unconfirmed alert is called again after a day at the latest.
    m_alertRetryMinutes->setRange(1, 24 * 60);
    m_alertRetryMinutes->setSuffix(u' ' + HttpReceiverPage::tr(MinutesUnit));
    m_alertRetryMinutes->setAccessibleDescription(HttpReceiverPage::tr(MinutesUnit));
    m_alertRetryMinutes->setValue(qMax(1, config.HttpAlertRetryMinutes));
    // Several URLs share this one line, separated by spaces; writeBack evens out the spacing
    // between them.
    m_alertmanagerUrls = named(new QLineEdit(config.HttpAlertmanagerUrls, alerts), "EditHttpAlertmanagerUrls", HttpReceiverPage::tr(LabelAlertmanagerUrls));
    m_alertmanagerUrls->setPlaceholderText(HttpReceiverPage::tr(AlertmanagerUrlsHint));
    m_alertmanagerUrls->setAccessibleDescription(HttpReceiverPage::tr(AlertmanagerUrlsHint));
    m_alertmanagerUser = named(new QLineEdit(config.HttpAlertmanagerUser, alerts), "EditHttpAlertmanagerUser", HttpReceiverPage::tr(LabelAlertmanagerUser));
    m_alertmanagerSecret = named(new QLineEdit(config.HttpAlertmanagerSecret, alerts), "EditHttpAlertmanagerSecret", HttpReceiverPage::tr(LabelAlertmanagerSecret));
    // Masked like the receiver's token, but with no button to reveal it.
    m_alertmanagerSecret->setEchoMode(QLineEdit::Password);
    m_alertmanagerCaFile = named(new QLineEdit(config.HttpAlertmanagerCaFile, alerts), "EditHttpAlertmanagerCaFile", HttpReceiverPage::tr(LabelAlertmanagerCaFile));
    auto *browseCaFile = named(new QPushButton(HttpReceiverPage::tr(BrowseCaption), alerts), "ButtonHttpAlertmanagerCaFile", HttpReceiverPage::tr(BrowseCaFileName));
    connect(browseCaFile, &QPushButton::clicked, this, [this] { chooseFile(m_alertmanagerCaFile, HttpReceiverPage::tr(CaFileTitle)); });
    auto *grafana = named(new QLabel(HttpReceiverPage::tr(GrafanaNote), alerts), "LabelHttpGrafanaNote", HttpReceiverPage::tr(GrafanaNote));
    grafana->setWordWrap(true);
    auto *alertForm = new QFormLayout(alerts);
    alertForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelNumberLists), m_numberLists, alerts));
    alertForm->addRow(m_numberLists);
    alertForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelMaxJobs), m_maxJobs, alerts), m_maxJobs);
    // `bound` stored the translated label as the accessible name, so the visible label is taken
    // from there and the two cannot differ.
    for (QSpinBox *spin : {m_maxAnswerTimeout, m_maxNumbers, m_maxMessage, m_keepDays})
        alertForm->addRow(buddyLabel(spin->accessibleName(), spin, alerts), spin);
    // A long label gets a row to itself, and the field below it spans the whole width.
    alertForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelMailAllowed), m_mailAllowed, alerts));
    alertForm->addRow(m_mailAllowed);
    alertForm->addRow(m_silence);
    alertForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelSilenceMinutes), m_silenceMinutes, alerts), m_silenceMinutes);
    alertForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelAlertmanagerUrls), m_alertmanagerUrls, alerts), m_alertmanagerUrls);
    alertForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelAlertmanagerUser), m_alertmanagerUser, alerts), m_alertmanagerUser);
    alertForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelAlertmanagerSecret), m_alertmanagerSecret, alerts), m_alertmanagerSecret);
    alertForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelAlertmanagerCaFile), m_alertmanagerCaFile, alerts), row({m_alertmanagerCaFile, browseCaFile}));
    alertForm->addRow(grafana);
    alertForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelAlertRetry), m_alertRetryMinutes, alerts), m_alertRetryMinutes);

    auto *monitoring = named(new QGroupBox(HttpReceiverPage::tr(GroupMonitoring), this), "GroupBoxHttpMonitoring", HttpReceiverPage::tr(GroupMonitoring));
    m_metricsToken = named(new QLineEdit(config.HttpMetricsToken, monitoring), "EditHttpMetricsToken", HttpReceiverPage::tr(LabelMetricsToken));
    m_heartbeats = named(new QPlainTextEdit(config.HeartbeatMonitors.join(u'\n'), monitoring), "MemoHeartbeatMonitors",
                         HttpReceiverPage::tr(LabelHeartbeats));
    m_heartbeats->setTabChangesFocus(true);
    m_heartbeats->setMaximumHeight(fontMetrics().lineSpacing() * 4);
    m_lineFailures = named(new QSpinBox(monitoring), "SpinLineFailureLimit", HttpReceiverPage::tr(LabelLineFailures));
    m_lineFailures->setRange(1, 100);
    // Brought into 1 to 100 before it is shown: a stored 0 appears as 1, a stored 250 as 100.
    m_lineFailures->setValue(qBound(1, config.LineFailureLimit, 100));
    m_heartbeatSnippet = named(new QPlainTextEdit(monitoring), "MemoHeartbeatSnippet", HttpReceiverPage::tr(LabelHeartbeatSnippet));
    // Output only: updateDerived writes the text, and the operator can select and copy it but not
    // change it.
    m_heartbeatSnippet->setReadOnly(true);
    m_heartbeatSnippet->setTabChangesFocus(true);
    // YAML depends on its indentation, so long lines scroll sideways instead of being broken on
    // screen.
    m_heartbeatSnippet->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_heartbeatSnippet->setMaximumHeight(fontMetrics().lineSpacing() * 8);
    m_copyHeartbeatSnippet = named(new QPushButton(HttpReceiverPage::tr(CopyCaption), monitoring), "ButtonCopyHeartbeatSnippet", HttpReceiverPage::tr(CopyHeartbeatSnippetName));
    auto *monitoringForm = new QFormLayout(monitoring);
    monitoringForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelMetricsToken), m_metricsToken, monitoring), m_metricsToken);
    monitoringForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelLineFailures), m_lineFailures, monitoring), m_lineFailures);
    monitoringForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelHeartbeats), m_heartbeats, monitoring));
    monitoringForm->addRow(m_heartbeats);
    monitoringForm->addRow(buddyLabel(HttpReceiverPage::tr(LabelHeartbeatSnippet), m_heartbeatSnippet, monitoring));
    monitoringForm->addRow(m_heartbeatSnippet);
    // The empty widget stands first and so takes the spare width, which pushes the button to the
    // right edge.
    monitoringForm->addRow(row({new QWidget(monitoring), m_copyHeartbeatSnippet}));

    auto *snippet = named(new QGroupBox(HttpReceiverPage::tr(GroupSnippet), this), "GroupBoxHttpSnippet", HttpReceiverPage::tr(GroupSnippet));
    m_snippet = named(new QPlainTextEdit(snippet), "MemoHttpSnippet", HttpReceiverPage::tr(GroupSnippet));
    m_snippet->setReadOnly(true);
    m_snippet->setTabChangesFocus(true);
    m_snippet->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_copySnippet = named(new QPushButton(HttpReceiverPage::tr(CopyCaption), snippet), "ButtonCopySnippet", HttpReceiverPage::tr(CopySnippetName));
    auto *snippetLayout = new QVBoxLayout(snippet);
    snippetLayout->addWidget(m_snippet, 1);
    snippetLayout->addWidget(m_copySnippet, 0, Qt::AlignRight);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(alerts);
    layout->addWidget(monitoring);
    // The snippet's group alone has a stretch factor, so it takes the extra height when the dialog
    // grows.
    layout->addWidget(snippet, 1);

    // The text is read at the moment of the click, so the clipboard gets the current token, masked
    // or not.
    connect(m_copyToken, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_token->text()); });
    connect(m_copySnippet, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_snippet->toPlainText()); });
    connect(m_copyHeartbeatSnippet, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_heartbeatSnippet->toPlainText()); });
    // The watchdog snippet is built from the page's settings, so editing the monitors has to
    // refresh it.
    connect(m_heartbeats, &QPlainTextEdit::textChanged, this, &HttpReceiverPage::updateDerived);
    // setText emits textChanged, so a new token goes through updateDerived just like a typed one.
    connect(m_newToken, &QPushButton::clicked, this, [this] { m_token->setText(HttpSettings::newToken()); });
    connect(browseCertificate, &QPushButton::clicked, this, [this] { chooseFile(m_certificate, HttpReceiverPage::tr(CertificateTitle)); });
    connect(browseKey, &QPushButton::clicked, this, [this] { chooseFile(m_key, HttpReceiverPage::tr(KeyTitle)); });
    connect(m_test, &QPushButton::clicked, this, &HttpReceiverPage::runConnectionTest);
    // textChanged, unlike textEdited, also fires when the program sets the text, so a file picked
    // with a browse button refreshes the warning and the snippets too.
    for (QLineEdit *field : {m_listen, m_token, m_certificate, m_key})
        connect(field, &QLineEdit::textChanged, this, &HttpReceiverPage::updateDerived);
    connect(m_allowPlain, &QCheckBox::toggled, this, &HttpReceiverPage::updateDerived);
    connect(m_numberLists, &QPlainTextEdit::textChanged, this, &HttpReceiverPage::updateDerived);
    // The receiver is switched on by giving it an address: it needs a token from then on.
    connect(m_listen, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Only the user's typing gets here, since setText does not emit textEdited. The first
        // character creates the token, and an existing token is never replaced.
        if (!text.trimmed().isEmpty() && m_token->text().isEmpty())
            m_token->setText(HttpSettings::newToken());
    });
    // Nothing has been edited yet, so the warning's visibility and both snippets get their first
    // state from this call.
    updateDerived();
}

// Copies the page's fields into `config` and leaves other members alone. Texts are trimmed but not
// checked: an address that does not parse is stored as typed. Everything that works on unsaved
// edits goes through here, so a new field must be added both here and in the constructor, or its
// edits are lost.
void HttpReceiverPage::writeBack(TJobProp &config) const
{
    config.HttpListen = m_listen->text().trimmed();
    config.HttpToken = m_token->text().trimmed();
    config.HttpCertificate = m_certificate->text().trimmed();
    config.HttpKey = m_key->text().trimmed();
    config.HttpAllowPlain = m_allowPlain->isChecked();
    config.HttpMaxJobs = m_maxJobs->value();
    config.HttpMaxAnswerTimeout = m_maxAnswerTimeout->value();
    config.HttpMaxNumbers = m_maxNumbers->value();
    config.HttpMaxMessageLength = m_maxMessage->value();
    config.HttpKeepDays = m_keepDays->value();
    QStringList allowed;
    // Empty entries are dropped, so a doubled or trailing comma does no harm: "x@y, ,@z," gives
    // "x@y" and "@z".
    for (const QString &entry : m_mailAllowed->text().split(u','))
        if (!entry.trimmed().isEmpty())
            allowed << entry.trimmed();
    config.HttpMailAllowed = allowed;
    QStringList lists;
    // Blank lines between lists are for the eye and are not stored; the other lines keep their
    // order, on which the snippet's choice of the first list depends.
    for (const QString &line : m_numberLists->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty())
            lists << line.trimmed();
    config.HttpNumberLists = lists;
    config.HttpSilence = m_silence->isChecked();
    config.HttpSilenceMinutes = m_silenceMinutes->value();
    // Unlike trimmed(), simplified() also reduces the whitespace inside the text, so URLs typed
    // with several spaces between them are stored with exactly one.
    config.HttpAlertmanagerUrls = m_alertmanagerUrls->text().simplified();
    config.HttpAlertmanagerUser = m_alertmanagerUser->text().trimmed();
    // Spaces at either end, easily picked up when pasting, do not become part of the secret; this
    // also means that a password cannot begin or end with one.
    config.HttpAlertmanagerSecret = m_alertmanagerSecret->text().trimmed();
    config.HttpAlertmanagerCaFile = m_alertmanagerCaFile->text().trimmed();
    config.HttpAlertRetryMinutes = m_alertRetryMinutes->value();
    config.HttpMetricsToken = m_metricsToken->text().trimmed();
    QStringList monitors;
    // Same treatment as the number lists: one monitor per line, trimmed, with blank lines left
    // out. The format of a line is not checked here.
    for (const QString &line : m_heartbeats->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty())
            monitors << line.trimmed();
    config.HeartbeatMonitors = monitors;
    config.LineFailureLimit = m_lineFailures->value();
}

// Returns the text that the watchdog pane shows, built anew from the fields and not read from the
// pane.
QString HttpReceiverPage::heartbeatSnippet() const
{
    TJobProp c;
    writeBack(c);
    return HttpSettings::watchdogSnippet(c);
}

// Goes through the same function as the pane, so the returned text and the displayed one agree for
// the same fields.
QString HttpReceiverPage::receiverSnippet() const
{
    TJobProp c;
    writeBack(c);
    return receiverSnippetFor(c);
}

// Takes one copy of the fields and derives the warning and both snippets from it, so the three
// match each other. It writes to widgets whose change signals are not connected to it and
// therefore does not trigger itself.
void HttpReceiverPage::updateDerived()
{
    TJobProp c;
    writeBack(c);
    const auto where = ListenAddress::parse(c.HttpListen);
    // An address that is empty or half typed does not parse and shows no warning. For one that
    // parses, exposureProblem judges it together with the other settings, and an empty text from
    // it hides the label.
    m_exposure->setVisible(where && !HttpSettings::exposureProblem(where->address, c).isEmpty());
    m_snippet->setPlainText(receiverSnippetFor(c));
    m_heartbeatSnippet->setPlainText(HttpSettings::watchdogSnippet(c));
}

// Asks for a file and puts its name into `field`. The call does not return the name: it arrives in
// the callback, and setting it there emits the field's textChanged.
void HttpReceiverPage::chooseFile(QLineEdit *field, const QString &title)
{
    // The page can be closed while the file dialog is open. The guarded pointer is null after
    // that, and the answer is ignored instead of reaching a deleted field.
    QPointer<QLineEdit> target(field);
    FileDialog::getOpenFileName(this, title, HttpReceiverPage::tr(PemFilter), [target](const QString &name) {
        if (target)
            target->setText(name);
    });
}

// Hands a copy of the current fields to the injected test and shows its result. The page only
// tracks whether a test is running; how the connection is made and judged is up to that function.
void HttpReceiverPage::runConnectionTest()
{
    // A non-null owner means that a test is running. The disabled button already stops a second
    // click, and this also covers a call that does not come from the button.
    if (!m_connectionTest || m_testOwner)
        return;
    TJobProp c;
    writeBack(c);
    // Button, text and owner are all set before the test starts, so a result that is delivered
    // during the call itself still finds the page in its running state.
    m_test->setEnabled(false);
    m_testResult->setText(HttpReceiverPage::tr(TestRunning));
    // The test lives in this owner: closing the page ends it.
    m_testOwner = new QObject(this);
    // The function gets the owner to attach its work to, the settings to test, and the callback
    // for the result. The callback uses the page, so it must not be called once the owner is gone.
    m_connectionTest(m_testOwner, c, [this](bool ok, const QString &text) {
        // The callback may be running inside an object that belongs to the owner, so the deletion
        // waits for the event loop.
        m_testOwner->deleteLater();
        // Cleared at once, without waiting for the deletion, because this pointer is what lets the
        // next test start.
        m_testOwner = nullptr;
        m_testResult->setText(text);
        m_test->setEnabled(true);
        // Sent last, with the owner cleared and the button enabled, so a receiver of the signal
        // finds the page ready for another test.
        emit testFinished(ok, text);
    });
}
