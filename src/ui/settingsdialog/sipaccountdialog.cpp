#include "sipaccountdialog.h"

#include "job.h"
#include "okcancel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
const QString Caption = QStringLiteral("SIPアカウント");
const QString LabelServer = QStringLiteral("サーバ");
const QString LabelUser = QStringLiteral("ユーザ名");
const QString LabelPassword = QStringLiteral("パスワード");
const QString LabelDisplayName = QStringLiteral("表示名");
const QString LabelLocalPort = QStringLiteral("ローカルポート");
const QString LabelTransport = QStringLiteral("トランスポート");
const QString LabelDtmf = QStringLiteral("キー送信方式");
const QString AnyPortText = QStringLiteral("自動");
const QString ServerHint = QStringLiteral("ホスト名または host:port");
const QString TestCaption = QStringLiteral("接続テスト");
const QString TestRunning = QStringLiteral("接続テスト中...");
const QString TestUnavailable = QStringLiteral("接続テストは使用できません");
const QString ResultName = QStringLiteral("接続テストの結果");
const QString RestartNote = QStringLiteral("アカウントの変更は、プログラムを次に起動したときから通話に使われます。");
const QStringList Transports{QStringLiteral("UDP"), QStringLiteral("TCP"), QStringLiteral("TLS")};
const QStringList DtmfMethods{QStringLiteral("RFC4733"), QStringLiteral("INFO")};

// Stored values are compared without regard to case, as the SIP line reads them.
void selectText(QComboBox *box, const QString &value)
{
    const int index = box->findText(value.trimmed(), Qt::MatchFixedString);
    box->setCurrentIndex(index >= 0 ? index : 0);
}
} // namespace

TFormSipAccount::TFormSipAccount(const TJobProp &settings, RegistrationTest test, QWidget *parent)
    : QDialog(parent), m_registrationTest(std::move(test))
{
    setObjectName(QStringLiteral("FormSipAccount"));
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    auto *form = new QFormLayout;
    auto addRow = [this, form](const QString &label, QWidget *field, const char *name) {
        field->setObjectName(QLatin1String(name));
        field->setAccessibleName(label);
        auto *caption = new QLabel(label, this);
        caption->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
        caption->setBuddy(field);
        form->addRow(caption, field);
    };
    m_server = new QLineEdit(settings.SIPServer, this);
    m_server->setPlaceholderText(ServerHint);
    addRow(LabelServer, m_server, "EditSipServer");
    m_user = new QLineEdit(settings.SIPUser, this);
    addRow(LabelUser, m_user, "EditSipUser");
    m_password = new QLineEdit(settings.SIPPassword, this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    addRow(LabelPassword, m_password, "EditSipPassword");
    m_displayName = new QLineEdit(settings.SIPDisplayName, this);
    addRow(LabelDisplayName, m_displayName, "EditSipDisplayName");
    m_localPort = new QSpinBox(this);
    m_localPort->setRange(0, 65535);
    m_localPort->setSpecialValueText(AnyPortText);
    m_localPort->setValue(qBound(0, int(settings.SIPLocalPort), 65535));
    addRow(LabelLocalPort, m_localPort, "SpinEditSipLocalPort");
    m_transport = new QComboBox(this);
    m_transport->addItems(Transports);
    selectText(m_transport, settings.SIPTransport);
    addRow(LabelTransport, m_transport, "ComboBoxSipTransport");
    m_dtmf = new QComboBox(this);
    m_dtmf->addItems(DtmfMethods);
    selectText(m_dtmf, settings.SIPDtmfMethod);
    addRow(LabelDtmf, m_dtmf, "ComboBoxSipDtmfMethod");

    m_test = new QPushButton(TestCaption, this);
    m_test->setObjectName(QStringLiteral("ButtonSipTest"));
    m_test->setAccessibleName(TestCaption);
    m_test->setAutoDefault(false);
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("LabelSipTestResult"));
    m_result->setAccessibleName(ResultName);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!m_registrationTest) {
        m_test->setEnabled(false);
        m_result->setText(TestUnavailable);
    }
    connect(m_test, &QPushButton::clicked, this, &TFormSipAccount::runTest);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_test, 0, Qt::AlignTop);
    testRow->addWidget(m_result, 1);

    // The running line keeps the account it started with.
    auto *note = new QLabel(RestartNote, this);
    note->setObjectName(QStringLiteral("LabelSipRestartNote"));
    note->setWordWrap(true);

    QDialogButtonBox *buttons = okCancelButtons(this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(testRow);
    layout->addWidget(note);
    layout->addStretch(1);
    layout->addWidget(buttons);
    resize(420, sizeHint().height());
}

void TFormSipAccount::writeTo(TJobProp &settings) const
{
    settings.SIPServer = m_server->text().trimmed();
    settings.SIPUser = m_user->text().trimmed();
    settings.SIPPassword = m_password->text();
    settings.SIPDisplayName = m_displayName->text();
    settings.SIPLocalPort = m_localPort->value();
    settings.SIPTransport = m_transport->currentText();
    settings.SIPDtmfMethod = m_dtmf->currentText();
}

void TFormSipAccount::runTest()
{
    if (!m_registrationTest || m_testOwner)
        return;
    TJobProp entered;
    writeTo(entered);
    m_test->setEnabled(false);
    m_result->setText(TestRunning);
    // The test lives in this owner: closing the dialog ends it.
    m_testOwner = new QObject(this);
    m_registrationTest(m_testOwner, entered, [this](bool, const QString &text) {
        m_result->setText(text);
        m_result->setAccessibleDescription(text);
        m_testOwner->deleteLater();
        m_testOwner = nullptr;
        m_test->setEnabled(true);
    });
}
