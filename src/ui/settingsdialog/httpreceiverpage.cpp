/*
 * Edits the HTTP receiver's settings, previews the matching Alertmanager configuration and tries a
 * connection with the values on screen. The constructor copies a TJobProp into the widgets, and
 * writeBack copies the widgets into a TJobProp. The preview, the exposure warning and the
 * connection test each fill a fresh TJobProp through writeBack, so they follow edits that have not
 * been applied yet. Changes to the connected fields run updateDerived, which refreshes the warning
 * and the preview. The test is asynchronous and ends in testFinished.
 */
#include "httpreceiverpage.h"

#include "filedialog.h"
#include "formwidgets.h"
#include "httpreceiver.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSysInfo>
#include <QVBoxLayout>

const QString HttpReceiverPage::Caption = QStringLiteral("HTTP受信");

namespace {

const QString GroupServer = QStringLiteral("HTTPサーバー");
const QString GroupAlerts = QStringLiteral("アラート");
const QString GroupSnippet = QStringLiteral("Alertmanagerの設定 (receivers:)");
const QString LabelListen = QStringLiteral("待ち受けアドレス");
const QString ListenHint = QStringLiteral("127.0.0.1:8642 (空欄: 使わない)");
const QString LabelToken = QStringLiteral("トークン");
const QString CopyCaption = QStringLiteral("コピー");
const QString CopyTokenName = QStringLiteral("トークンをコピー");
const QString NewTokenCaption = QStringLiteral("新しいトークン");
const QString LabelCertificate = QStringLiteral("証明書ファイル");
const QString LabelKey = QStringLiteral("秘密鍵ファイル");
const QString BrowseCaption = QStringLiteral("参照...");
const QString BrowseCertificateName = QStringLiteral("証明書ファイルを参照");
const QString BrowseKeyName = QStringLiteral("秘密鍵ファイルを参照");
const QString PemFilter = QStringLiteral("PEMファイル (*.pem *.crt *.key);;すべてのファイル (*)");
const QString AllowPlainCaption = QStringLiteral("TLSなしでループバック以外のアドレスでも待ち受ける");
const QString ExposureWarning = QStringLiteral("ループバック以外のアドレスで待ち受けるには、証明書と秘密鍵 (TLS) が必要です。"
                                               "TLSなしでは、トークンがネットワークを平文で流れます。");
const QString LabelMaxJobs = QStringLiteral("HTTPから作られる未完了ジョブの上限");
const QString LabelNumberLists = QStringLiteral("番号リスト (1行に「名前=番号,番号」)");
const QString SilenceCaption = QStringLiteral("電話で確認されたアラートをAlertmanagerでサイレンスする");
const QString LabelSilenceMinutes = QStringLiteral("サイレンスの長さ");
const QString MinutesUnit = QStringLiteral("分");
const QString CopySnippetName = QStringLiteral("Alertmanagerの設定をコピー");
const QString TestCaption = QStringLiteral("接続テスト");
const QString TestResultName = QStringLiteral("接続テストの結果");
const QString RestartNote = QStringLiteral("待ち受けアドレスとTLSの変更は次回の起動から有効になります。");
const QString TestRunning = QStringLiteral("接続しています...");
const QString TestOk = QStringLiteral("接続できました (HTTP %1)。");
const QString TestUnauthorized = QStringLiteral("接続できましたが、トークンが受け付けられませんでした。");
const QString TestFailed = QStringLiteral("接続できませんでした: %1");
const QString TestNoAddress = QStringLiteral("待ち受けアドレスが正しくありません: %1");
const QString CertificateTitle = QStringLiteral("証明書ファイルの選択");
const QString KeyTitle = QStringLiteral("秘密鍵ファイルの選択");

// Given to the request as its transfer timeout: after 5 seconds without data moving it is aborted,
// and the test then reports the reply's error text.
constexpr int TestTimeoutMs = 5000;

// Puts widgets side by side as one form row. The first one gets stretch 1 and takes the spare
// width, so in {field, button} the field grows and the button keeps its size. The layout has no
// parent here; the form takes it over in addRow.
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

// The address the program itself is reached at: a wildcard address is reached on loopback.
QString reachableHost(const QHostAddress &address)
{
    if (address == QHostAddress::AnyIPv4)
        return QStringLiteral("127.0.0.1");
    if (address == QHostAddress::AnyIPv6 || address == QHostAddress::Any)
        return QStringLiteral("[::1]");
    return address.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + address.toString() + u']' : address.toString();
}

} // namespace

// Fills the widgets from `config` and keeps no reference to it; changes reach a configuration
// through writeBack. The signals are connected after the fields have their values, so loading does
// not run updateDerived again and again.
HttpReceiverPage::HttpReceiverPage(const TJobProp &config, QWidget *parent)
    : QWidget(parent), m_network(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("TabSheetHttp"));
    setAccessibleName(Caption);

    auto *server = named(new QGroupBox(GroupServer, this), "GroupBoxHttpServer", GroupServer);
    m_listen = named(new QLineEdit(config.HttpListen, server), "EditHttpListen", LabelListen);
    m_listen->setPlaceholderText(ListenHint);
    // The placeholder disappears once something is typed, so the hint is also given to screen
    // readers as a description.
    m_listen->setAccessibleDescription(ListenHint);
    m_token = named(new QLineEdit(config.HttpToken, server), "EditHttpToken", LabelToken);
    m_copyToken = named(new QPushButton(CopyCaption, server), "ButtonCopyToken", CopyTokenName);
    m_newToken = named(new QPushButton(NewTokenCaption, server), "ButtonNewToken", NewTokenCaption);
    m_certificate = named(new QLineEdit(config.HttpCertificate, server), "EditHttpCertificate", LabelCertificate);
    auto *browseCertificate = named(new QPushButton(BrowseCaption, server), "ButtonHttpCertificate", BrowseCertificateName);
    m_key = named(new QLineEdit(config.HttpKey, server), "EditHttpKey", LabelKey);
    auto *browseKey = named(new QPushButton(BrowseCaption, server), "ButtonHttpKey", BrowseKeyName);
    m_allowPlain = named(new QCheckBox(AllowPlainCaption, server), "CheckBoxHttpAllowPlain", AllowPlainCaption);
    m_allowPlain->setChecked(config.HttpAllowPlain);
    // The label is built here in every case; updateDerived decides whether it is visible.
    m_exposure = named(new QLabel(ExposureWarning, server), "LabelHttpExposure", ExposureWarning);
    m_exposure->setWordWrap(true);
    m_exposure->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_test = named(new QPushButton(TestCaption, server), "ButtonHttpTest", TestCaption);
    m_testResult = named(new QLabel(server), "LabelHttpTestResult", TestResultName);
    m_testResult->setWordWrap(true);
    auto *note = named(new QLabel(RestartNote, server), "LabelHttpRestartNote", RestartNote);
    note->setWordWrap(true);
    auto *serverForm = new QFormLayout(server);
    serverForm->addRow(buddyLabel(LabelListen, m_listen, server), m_listen);
    serverForm->addRow(buddyLabel(LabelToken, m_token, server), row({m_token, m_copyToken, m_newToken}));
    serverForm->addRow(buddyLabel(LabelCertificate, m_certificate, server), row({m_certificate, browseCertificate}));
    serverForm->addRow(buddyLabel(LabelKey, m_key, server), row({m_key, browseKey}));
    serverForm->addRow(m_allowPlain);
    serverForm->addRow(m_exposure);
    serverForm->addRow(row({m_testResult, m_test}));
    serverForm->addRow(note);

    auto *alerts = named(new QGroupBox(GroupAlerts, this), "GroupBoxHttpAlerts", GroupAlerts);
    m_numberLists = named(new QPlainTextEdit(config.HttpNumberLists.join(u'\n'), alerts), "MemoHttpNumberLists", LabelNumberLists);
    // Tab moves on to the next field instead of entering a tab character, which keeps the page
    // usable from the keyboard.
    m_numberLists->setTabChangesFocus(true);
    m_numberLists->setMaximumHeight(fontMetrics().lineSpacing() * 5);
    m_maxJobs = named(new QSpinBox(alerts), "SpinHttpMaxJobs", LabelMaxJobs);
    // The range has to come before the value: a new spin box stops at 99, so a stored 500 would be
    // cut to 99. A stored 0 or negative number is shown as 1, the lowest value allowed.
    m_maxJobs->setRange(1, 100000);
    m_maxJobs->setValue(qMax(1, config.HttpMaxJobs));
    m_silence = named(new QCheckBox(SilenceCaption, alerts), "CheckBoxHttpSilence", SilenceCaption);
    m_silence->setChecked(config.HttpSilence);
    m_silenceMinutes = named(new QSpinBox(alerts), "SpinHttpSilenceMinutes", LabelSilenceMinutes);
    // 7 * 24 * 60 is 10080 minutes, so a silence can last from one minute to one week.
    m_silenceMinutes->setRange(1, 7 * 24 * 60);
    m_silenceMinutes->setSuffix(u' ' + MinutesUnit);
    m_silenceMinutes->setAccessibleDescription(MinutesUnit);
    m_silenceMinutes->setValue(qMax(1, config.HttpSilenceMinutes));
    auto *alertForm = new QFormLayout(alerts);
    // Label and editor get a row each, so that the editor spans the full width of the form.
    alertForm->addRow(buddyLabel(LabelNumberLists, m_numberLists, alerts));
    alertForm->addRow(m_numberLists);
    alertForm->addRow(buddyLabel(LabelMaxJobs, m_maxJobs, alerts), m_maxJobs);
    alertForm->addRow(m_silence);
    alertForm->addRow(buddyLabel(LabelSilenceMinutes, m_silenceMinutes, alerts), m_silenceMinutes);

    auto *snippet = named(new QGroupBox(GroupSnippet, this), "GroupBoxHttpSnippet", GroupSnippet);
    m_snippet = named(new QPlainTextEdit(snippet), "MemoHttpSnippet", GroupSnippet);
    m_snippet->setReadOnly(true);
    m_snippet->setTabChangesFocus(true);
    m_snippet->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_copySnippet = named(new QPushButton(CopyCaption, snippet), "ButtonCopySnippet", CopySnippetName);
    auto *snippetLayout = new QVBoxLayout(snippet);
    snippetLayout->addWidget(m_snippet, 1);
    snippetLayout->addWidget(m_copySnippet, 0, Qt::AlignRight);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(alerts);
    layout->addWidget(snippet, 1);

    connect(m_copyToken, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_token->text()); });
    connect(m_copySnippet, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_snippet->toPlainText()); });
    // Setting the text emits textChanged, which brings the new token into the snippet through
    // updateDerived.
    connect(m_newToken, &QPushButton::clicked, this, [this] { m_token->setText(HttpReceiver::newToken()); });
    connect(browseCertificate, &QPushButton::clicked, this, [this] { chooseFile(m_certificate, CertificateTitle); });
    connect(browseKey, &QPushButton::clicked, this, [this] { chooseFile(m_key, KeyTitle); });
    connect(m_test, &QPushButton::clicked, this, &HttpReceiverPage::runConnectionTest);
    // textChanged also fires for text set by the program, so a browsed file name or a generated
    // token refreshes the warning and the snippet just as typing does.
    for (QLineEdit *field : {m_listen, m_token, m_certificate, m_key})
        connect(field, &QLineEdit::textChanged, this, &HttpReceiverPage::updateDerived);
    connect(m_allowPlain, &QCheckBox::toggled, this, &HttpReceiverPage::updateDerived);
    connect(m_numberLists, &QPlainTextEdit::textChanged, this, &HttpReceiverPage::updateDerived);
    // The receiver is switched on by giving it an address: it needs a token from then on.
    connect(m_listen, &QLineEdit::textEdited, this, [this](const QString &text) {
        // textEdited fires for the user's input and not for setText. The first character typed is
        // enough to create a token, and a token already present is kept.
        if (!text.trimmed().isEmpty() && m_token->text().isEmpty())
            m_token->setText(HttpReceiver::newToken());
    });
    // Nothing has triggered the connections yet, so the warning and the snippet get their first
    // state here.
    updateDerived();
}

// Copies the page's fields into `config` and leaves its other members alone. It checks nothing: an
// address that cannot be parsed is stored as typed, and the callers that need it parse it
// themselves.
void HttpReceiverPage::writeBack(TJobProp &config) const
{
    config.HttpListen = m_listen->text().trimmed();
    config.HttpToken = m_token->text().trimmed();
    config.HttpCertificate = m_certificate->text().trimmed();
    config.HttpKey = m_key->text().trimmed();
    config.HttpAllowPlain = m_allowPlain->isChecked();
    config.HttpMaxJobs = m_maxJobs->value();
    QStringList lists;
    // Blank lines are dropped and the rest trimmed: "a=1", an empty line and " b=2 " give the two
    // entries "a=1" and "b=2".
    for (const QString &line : m_numberLists->toPlainText().split(u'\n'))
        if (!line.trimmed().isEmpty())
            lists << line.trimmed();
    config.HttpNumberLists = lists;
    config.HttpSilence = m_silence->isChecked();
    config.HttpSilenceMinutes = m_silenceMinutes->value();
}

QString HttpReceiverPage::receiverSnippet() const
{
    TJobProp c;
    writeBack(c);
    // https needs both the certificate and the key; with one of them alone the URL stays http.
    const bool tls = !c.HttpCertificate.isEmpty() && !c.HttpKey.isEmpty();
    // This host and port stay in the snippet when the address is empty or cannot be parsed.
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8642;
    if (const auto where = ListenAddress::parse(c.HttpListen)) {
        // Alertmanager on another machine reaches a wildcard address by this machine's name.
        const QHostAddress &a = where->address;
        const bool wildcard = a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6 || a == QHostAddress::Any;
        host = wildcard ? QSysInfo::machineHostName() : reachableHost(a);
        port = where->port;
    }
    // Without a number list the URL carries the word NUMBER, which the reader has to replace by a
    // telephone number.
    QString path = QStringLiteral("/api/v1/alerts/prometheus?numbers=NUMBER");
    // With lists, the first one is used, by the name before its "=": "ops=100,200" gives the path
    // /api/v1/alerts/prometheus/ops.
    if (!c.HttpNumberLists.isEmpty())
        path = QStringLiteral("/api/v1/alerts/prometheus/") + c.HttpNumberLists.constFirst().section(u'=', 0, 0).trimmed();
    // The arguments fill the lowest free places in turn: scheme and host, then the port, then path
    // and token. The last two go in together, so a "%" followed by a digit in one of them is not
    // taken for a place to fill.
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

void HttpReceiverPage::updateDerived()
{
    TJobProp c;
    writeBack(c);
    const auto where = ListenAddress::parse(c.HttpListen);
    // An address that does not parse, including one still being typed, shows no warning. Otherwise
    // exposureProblem decides, and an empty answer from it means there is nothing to warn about.
    m_exposure->setVisible(where && !HttpReceiver::exposureProblem(where->address, c).isEmpty());
    m_snippet->setPlainText(receiverSnippet());
}

void HttpReceiverPage::chooseFile(QLineEdit *field, const QString &title)
{
    // The answer arrives in a callback, and the page may be closed by then; the guarded pointer
    // turns null with the field, and the file name is dropped.
    QPointer<QLineEdit> target(field);
    FileDialog::getOpenFileName(this, title, PemFilter, [target](const QString &name) {
        if (target)
            target->setText(name);
    });
}

// Sends one authorised GET to the address in the fields and reports how it went. What answers is
// whatever listens there now, so a newly typed address that nothing listens on yet fails.
void HttpReceiverPage::runConnectionTest()
{
    TJobProp c;
    writeBack(c);
    QString why;
    const auto where = ListenAddress::parse(c.HttpListen, &why);
    // Both ways out of the test pass through here, so the button is enabled again and testFinished
    // is emitted for an early failure as well as for a reply.
    auto finish = [this](bool ok, const QString &text) {
        m_testResult->setText(text);
        m_test->setEnabled(true);
        emit testFinished(ok, text);
    };
    if (!where) {
        finish(false, TestNoAddress.arg(c.HttpListen));
        return;
    }
    const bool tls = !c.HttpCertificate.isEmpty() && !c.HttpKey.isEmpty();
    QNetworkRequest request(QUrl(QStringLiteral("%1://%2:%3/api/v1/jobs?folder=queue")
                                     .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), reachableHost(where->address))
                                     .arg(where->port)));
    request.setRawHeader("Authorization", "Bearer " + c.HttpToken.toUtf8());
    request.setTransferTimeout(TestTimeoutMs);
    // One test runs at a time from the button; finish enables it again.
    m_test->setEnabled(false);
    m_testResult->setText(TestRunning);
    QNetworkReply *reply = m_network->get(request);
    // The program's own certificate is trusted for this test, whoever signed it; no other is.
    const QList<QSslCertificate> own = tls ? QSslCertificate::fromPath(c.HttpCertificate) : QList<QSslCertificate>();
    connect(reply, &QNetworkReply::sslErrors, this, [reply, own](const QList<QSslError> &) {
        // The server's certificate must be among those read from the file. If the file gave none
        // or there is no match, the errors stand, the request fails, and the handler below reports
        // it.
        if (!own.isEmpty() && own.contains(reply->sslConfiguration().peerCertificate()))
            reply->ignoreSslErrors();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, finish] {
        // The reply is still emitting its signal, so it is deleted later from the event loop and
        // not here.
        reply->deleteLater();
        // Without an HTTP answer the attribute is missing and toInt() gives 0, which selects the
        // network error text below; a 503, in contrast, is reported as "HTTP 503".
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 401 proves that the address and TLS work and that the token was refused, so it gets a
        // message of its own.
        if (status == 401)
            finish(false, TestUnauthorized);
        else if (status >= 200 && status < 300)
            finish(true, TestOk.arg(status));
        else
            finish(false, TestFailed.arg(status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString()));
    });
}
