#include "sipaccountdialog.h"

#include "fieldcheck.h"
#include "formwidgets.h"
#include "job.h"
#include "okcancel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
const char *const Caption = QT_TRANSLATE_NOOP("SipAccountDialog", "SIPアカウント");
const char *const LabelServer = QT_TRANSLATE_NOOP("SipAccountDialog", "サーバ");
const char *const LabelUser = QT_TRANSLATE_NOOP("SipAccountDialog", "ユーザ名");
const char *const LabelPassword = QT_TRANSLATE_NOOP("SipAccountDialog", "パスワード");
const char *const LabelDisplayName = QT_TRANSLATE_NOOP("SipAccountDialog", "表示名");
const char *const LabelLocalPort = QT_TRANSLATE_NOOP("SipAccountDialog", "ローカルポート");
const char *const LabelTransport = QT_TRANSLATE_NOOP("SipAccountDialog", "トランスポート");
const char *const LabelDtmf = QT_TRANSLATE_NOOP("SipAccountDialog", "キー送信方式");
const char *const LabelExpiry = QT_TRANSLATE_NOOP("SipAccountDialog", "登録の有効期間");
const char *const SecondsSuffix = QT_TRANSLATE_NOOP("SipAccountDialog", " 秒");
const char *const LabelBindAddress = QT_TRANSLATE_NOOP("SipAccountDialog", "ローカルアドレス");
const char *const BindAddressHint = QT_TRANSLATE_NOOP("SipAccountDialog", "空欄: すべてのアドレス");
const char *const LabelCaFile = QT_TRANSLATE_NOOP("SipAccountDialog", "CA 証明書ファイル (TLS)");
const char *const CaFileHint = QT_TRANSLATE_NOOP("SipAccountDialog", "PEM ファイル。空欄: システムの証明書のみ");
const char *const AnyPortText = QT_TRANSLATE_NOOP("SipAccountDialog", "自動");
const char *const ServerHint = QT_TRANSLATE_NOOP("SipAccountDialog", "ホスト名または host:port");
const char *const TestCaption = QT_TRANSLATE_NOOP("SipAccountDialog", "接続テスト");
const char *const TestRunning = QT_TRANSLATE_NOOP("SipAccountDialog", "接続テスト中...");
const char *const TestUnavailable = QT_TRANSLATE_NOOP("SipAccountDialog", "接続テストは使用できません");
const char *const ResultName = QT_TRANSLATE_NOOP("SipAccountDialog", "接続テストの結果");
const char *const RestartNote = QT_TRANSLATE_NOOP("SipAccountDialog", "アカウントの変更は、プログラムを次に起動したときから通話に使われます。");

// A text of the dialog in the program's language, translated where it is shown.
QString tx(const char *text)
{
    return QCoreApplication::translate("SipAccountDialog", text);
}

const QStringList Transports{QStringLiteral("UDP"), QStringLiteral("TCP"), QStringLiteral("TLS")};
const QStringList DtmfMethods{QStringLiteral("RFC4733"), QStringLiteral("INFO")};

// The entries are the values stored, as the SIP line names them.
void addValues(QComboBox *box, const QStringList &values)
{
    for (const QString &value : values)
        box->addItem(value, value);
}

// Stored values are compared without regard to case, as the SIP line reads them.
void selectValue(QComboBox *box, const QString &value)
{
    const int index = box->findData(value.trimmed(), Qt::UserRole, Qt::MatchFixedString);
    box->setCurrentIndex(index >= 0 ? index : 0);
}
} // namespace

TFormSipAccount::TFormSipAccount(const TJobProp &settings, RegistrationTest test, QWidget *parent)
    : QDialog(parent), m_registrationTest(std::move(test))
{
    setObjectName(QStringLiteral("FormSipAccount"));
    setWindowTitle(tx(Caption));
    setAccessibleName(tx(Caption));

    auto *form = new QFormLayout;
    auto addRow = [this, form](const QString &label, QWidget *field, const char *name) {
        form->addRow(buddyLabel(label, named(field, name, label), this), field);
    };
    m_server = new QLineEdit(settings.SIPServer, this);
    m_server->setPlaceholderText(tx(ServerHint));
    addRow(tx(LabelServer), m_server, "EditSipServer");
    m_user = new QLineEdit(settings.SIPUser, this);
    addRow(tx(LabelUser), m_user, "EditSipUser");
    m_password = new QLineEdit(settings.SIPPassword, this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    addRow(tx(LabelPassword), m_password, "EditSipPassword");
    m_displayName = new QLineEdit(settings.SIPDisplayName, this);
    addRow(tx(LabelDisplayName), m_displayName, "EditSipDisplayName");
    m_localPort = new QSpinBox(this);
    m_localPort->setRange(0, 65535);
    m_localPort->setSpecialValueText(tx(AnyPortText));
    m_localPort->setValue(qBound(0, int(settings.SIPLocalPort), 65535));
    addRow(tx(LabelLocalPort), m_localPort, "SpinEditSipLocalPort");
    m_transport = new QComboBox(this);
    addValues(m_transport, Transports);
    selectValue(m_transport, settings.SIPTransport);
    addRow(tx(LabelTransport), m_transport, "ComboBoxSipTransport");
    m_dtmf = new QComboBox(this);
    addValues(m_dtmf, DtmfMethods);
    selectValue(m_dtmf, settings.SIPDtmfMethod);
    addRow(tx(LabelDtmf), m_dtmf, "ComboBoxSipDtmfMethod");
    m_expiry = new QSpinBox(this);
    m_expiry->setRange(60, 86400);
    m_expiry->setSuffix(tx(SecondsSuffix));
    m_expiry->setValue(qBound(60, int(settings.SIPRegisterExpiry), 86400));
    addRow(tx(LabelExpiry), m_expiry, "SpinEditSipRegisterExpiry");
    m_bindAddress = new QLineEdit(settings.SIPBindAddress, this);
    m_bindAddress->setPlaceholderText(tx(BindAddressHint));
    addRow(tx(LabelBindAddress), m_bindAddress, "EditSipBindAddress");
    m_caFile = new QLineEdit(settings.SIPCaFile, this);
    m_caFile->setPlaceholderText(tx(CaFileHint));
    addRow(tx(LabelCaFile), m_caFile, "EditSipCaFile");

    m_test = new QPushButton(tx(TestCaption), this);
    m_test->setObjectName(QStringLiteral("ButtonSipTest"));
    m_test->setAccessibleName(tx(TestCaption));
    m_test->setAutoDefault(false);
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("LabelSipTestResult"));
    m_result->setAccessibleName(tx(ResultName));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!m_registrationTest) {
        m_test->setEnabled(false);
        m_result->setText(tx(TestUnavailable));
    }
    connect(m_test, &QPushButton::clicked, this, &TFormSipAccount::runTest);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_test, 0, Qt::AlignTop);
    testRow->addWidget(m_result, 1);

    // The running line keeps the account it started with.
    auto *note = new QLabel(tx(RestartNote), this);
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
    settings.SIPTransport = m_transport->currentData().toString();
    settings.SIPDtmfMethod = m_dtmf->currentData().toString();
    settings.SIPRegisterExpiry = m_expiry->value();
    settings.SIPBindAddress = m_bindAddress->text().trimmed();
    settings.SIPCaFile = m_caFile->text().trimmed();
}

void TFormSipAccount::accept()
{
    // The password is sealed apart and holds anything; the rest goes into the settings file.
    if (FieldCheck::textsKept(this, {{m_server, tx(LabelServer), m_server->text()},
                                     {m_user, tx(LabelUser), m_user->text()},
                                     {m_displayName, tx(LabelDisplayName), m_displayName->text()},
                                     {m_bindAddress, tx(LabelBindAddress), m_bindAddress->text()},
                                     {m_caFile, tx(LabelCaFile), m_caFile->text()}}))
        QDialog::accept();
}

void TFormSipAccount::runTest()
{
    if (!m_registrationTest || m_testOwner)
        return;
    TJobProp entered;
    writeTo(entered);
    m_test->setEnabled(false);
    m_result->setText(tx(TestRunning));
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
