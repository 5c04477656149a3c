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

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(SipAccountDialog)
};

// The order matters in both lists: selectValue falls back to the first entry, here UDP and
// RFC4733.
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
    // MatchFixedString compares whole strings, so " tls " is trimmed and finds index 2, and
    // writeTo then stores it as "TLS". An empty or unknown value gives -1 and selects entry 0,
    // which replaces the old value at the next writeTo.
    const int index = box->findData(value.trimmed(), Qt::UserRole, Qt::MatchFixedString);
    box->setCurrentIndex(index >= 0 ? index : 0);
}
} // namespace

TFormSipAccount::TFormSipAccount(const TJobProp &settings, RegistrationTest test, QWidget *parent)
    : QDialog(parent), m_registrationTest(std::move(test))
{
    setObjectName(QStringLiteral("FormSipAccount"));
    setWindowTitle(Texts::tr(Caption));
    setAccessibleName(Texts::tr(Caption));

    auto *form = new QFormLayout;
    auto addRow = [this, form](const QString &label, QWidget *field, const char *name) {
        form->addRow(buddyLabel(label, named(field, name, label), this), field);
    };
    m_server = new QLineEdit(settings.SIPServer, this);
    m_server->setPlaceholderText(Texts::tr(ServerHint));
    addRow(Texts::tr(LabelServer), m_server, "EditSipServer");
    m_user = new QLineEdit(settings.SIPUser, this);
    addRow(Texts::tr(LabelUser), m_user, "EditSipUser");
    m_password = new QLineEdit(settings.SIPPassword, this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    addRow(Texts::tr(LabelPassword), m_password, "EditSipPassword");
    m_displayName = new QLineEdit(settings.SIPDisplayName, this);
    addRow(Texts::tr(LabelDisplayName), m_displayName, "EditSipDisplayName");
    m_localPort = new QSpinBox(this);
    m_localPort->setRange(0, 65535);
    m_localPort->setSpecialValueText(Texts::tr(AnyPortText));
    m_localPort->setValue(qBound(0, int(settings.SIPLocalPort), 65535));
    addRow(Texts::tr(LabelLocalPort), m_localPort, "SpinEditSipLocalPort");
    m_transport = new QComboBox(this);
    addValues(m_transport, Transports);
    selectValue(m_transport, settings.SIPTransport);
    addRow(Texts::tr(LabelTransport), m_transport, "ComboBoxSipTransport");
    m_dtmf = new QComboBox(this);
    addValues(m_dtmf, DtmfMethods);
    selectValue(m_dtmf, settings.SIPDtmfMethod);
    addRow(Texts::tr(LabelDtmf), m_dtmf, "ComboBoxSipDtmfMethod");
    m_expiry = new QSpinBox(this);
    m_expiry->setRange(60, 86400);
    m_expiry->setSuffix(Texts::tr(SecondsSuffix));
    m_expiry->setValue(qBound(60, int(settings.SIPRegisterExpiry), 86400));
    addRow(Texts::tr(LabelExpiry), m_expiry, "SpinEditSipRegisterExpiry");
    m_bindAddress = new QLineEdit(settings.SIPBindAddress, this);
    m_bindAddress->setPlaceholderText(Texts::tr(BindAddressHint));
    addRow(Texts::tr(LabelBindAddress), m_bindAddress, "EditSipBindAddress");
    m_caFile = new QLineEdit(settings.SIPCaFile, this);
    m_caFile->setPlaceholderText(Texts::tr(CaFileHint));
    addRow(Texts::tr(LabelCaFile), m_caFile, "EditSipCaFile");

    m_test = new QPushButton(Texts::tr(TestCaption), this);
    m_test->setObjectName(QStringLiteral("ButtonSipTest"));
    m_test->setAccessibleName(Texts::tr(TestCaption));
    m_test->setAutoDefault(false);
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("LabelSipTestResult"));
    m_result->setAccessibleName(Texts::tr(ResultName));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!m_registrationTest) {
        m_test->setEnabled(false);
        m_result->setText(Texts::tr(TestUnavailable));
    }
    connect(m_test, &QPushButton::clicked, this, &TFormSipAccount::runTest);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_test, 0, Qt::AlignTop);
    testRow->addWidget(m_result, 1);

    // The running line keeps the account it started with.
    auto *note = new QLabel(Texts::tr(RestartNote), this);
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
    if (FieldCheck::textsKept(this, {{m_server, Texts::tr(LabelServer), m_server->text()},
                                     {m_user, Texts::tr(LabelUser), m_user->text()},
                                     {m_displayName, Texts::tr(LabelDisplayName), m_displayName->text()},
                                     {m_bindAddress, Texts::tr(LabelBindAddress), m_bindAddress->text()},
                                     {m_caFile, Texts::tr(LabelCaFile), m_caFile->text()}}))
        QDialog::accept();
}

void TFormSipAccount::runTest()
{
    if (!m_registrationTest || m_testOwner)
        return;
    TJobProp entered;
    writeTo(entered);
    m_test->setEnabled(false);
    m_result->setText(Texts::tr(TestRunning));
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
