#include "settingsdialog.h"

#include "devicechooser.h"
#include "fieldcheck.h"
#include "filedialog.h"
#include "formwidgets.h"
#include "httpreceiverpage.h"
#include "linedevice.h"
#include "messagebox.h"
#include "sipaccountdialog.h"
#include "speechengine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace {

const QString Caption = QStringLiteral("環境設定");
const QString OkCaption = QStringLiteral("設定");
const QString CancelCaption = QStringLiteral("キャンセル");

const QString PageCommon = QStringLiteral("共通");
const QString PageDevice = QStringLiteral("モデム/スピーチ");
const QString PageMessage = QStringLiteral("メッセージ");
const QString PageSystemMessage = QStringLiteral("システムメッセージ");
const QString PageMail = QStringLiteral("メール");

const QString GroupInitial = QStringLiteral("初期パラメータ");
const QString LabelCallInterval = QStringLiteral("間隔");
const QString LabelOffHookTimeOut = QStringLiteral("呼出待ち時間");
const QString LabelElapsedLimit = QStringLiteral("継続時間");
const QString UnitMinutes = QStringLiteral("分");
const QString UnitSeconds = QStringLiteral("秒");
const QString UnitHours = QStringLiteral("時間");

const QString GroupModem = QStringLiteral("モデム");
const QString LabelModem = QStringLiteral("モデム");
const QString DeviceButtonCaption = QStringLiteral("...");
const QString DeviceButtonName = QStringLiteral("回線デバイスの選択");
const QString ConfigButtonCaption = QStringLiteral("詳細...");
const QString GroupSpeech = QStringLiteral("テキスト読み上げ");
const QString UseSapiCaption = QStringLiteral("合成音声を使用する");
const QString LabelSpeechEngine = QStringLiteral("スピーチエンジン");
const QString LabelRegisted = QStringLiteral("登録メッセージ%1($%1)");
const QString NoSpeechEngine = QStringLiteral("音声合成エンジンを使用できないため、音声は選べません。");
const QString NoPhoneVoice = QStringLiteral("電話向けの音声がインストールされていないため、音声は選べません。");

const QString GroupReady = QStringLiteral("開始前繰り返しメッセージ");
const QString GroupMain = QStringLiteral("メインメッセージ");
const QString GroupStopped = QStringLiteral("停止メッセージ");
const QString AddCaption = QStringLiteral("追加...");
const QString AddMenuName = QStringLiteral("追加するメッセージの種類");
const QString DeleteCaption = QStringLiteral("削除");
const QString UpCaption = QStringLiteral("上へ");
const QString DownCaption = QStringLiteral("下へ");

const QString GroupSystemMessage = QStringLiteral("システムメッセージ");
const QString LabelCanceled = QStringLiteral("連絡者キャンセル");
const QString LabelTimeover = QStringLiteral("呼出時間切れ");
const QString LabelOnHook = QStringLiteral("メッセージ終了");

const QString GroupMailServer = QStringLiteral("メールサーバ");
const QString LabelSmtpHost = QStringLiteral("SMTPサーバ");
const QString SmtpHostHint = QStringLiteral("ホスト名、IPv4 または IPv6 アドレス");
const QString LabelSmtpPort = QStringLiteral("ポート番号");
const QString SmtpAuthCaption = QStringLiteral("SMTP認証をおこなう");
const QString LabelMailUser = QStringLiteral("ユーザ名");
const QString LabelMailPassword = QStringLiteral("パスワード");
const QString GroupMailHeader = QStringLiteral("メールヘッダ");
const QString LabelMailFrom = QStringLiteral("差出人:");
const QString LabelMailSubject = QStringLiteral("件名:");

const QString MenuWaveFile = QStringLiteral("音声ファイル...");
const QString MenuCustom = QStringLiteral("カスタムメッセージ");
const QString MenuRegisted = QStringLiteral("登録メッセージ%1");
const QString FileDialogTitle = QStringLiteral("メッセージファイルの選択");
const QString FileDialogFilter = QStringLiteral("Waveファイル (*.wav);;すべてのファイル (*)");

const QString SimulatedCaption = QStringLiteral("模擬回線");
const QString SimulatedText = QStringLiteral(
    "模擬回線は、電話回線を使わずに呼び出しの流れを試すための回線です。\n"
    "電話番号に相手の動きを書きます。例:\n\n"
    "sim:answer=1.5;keys=1@3,9@8,#@8.5\n"
    "　1.5 秒後に応答し、3 秒後に 1、8 秒後に 9 と # を押して停止します。\n"
    "sim:busy=1;answer=1\n"
    "　1 回目は話し中、2 回目で応答します。\n"
    "sim:noanswer　呼び出し続けて応答しません。\n"
    "sim:refuse　着信を拒否します。\n"
    "sim:answer=1;hangup=10　応答して 10 秒後に切ります。\n\n"
    "sim: で始まらない番号は、1 秒後に応答して何も押さない相手になります。");
const QString NoDeviceChosen = QStringLiteral("回線デバイスが選ばれていません。「...」で選んでください。");
const QString NoSuchDevice = QStringLiteral("回線デバイス「%1」はありません。「...」で選び直してください。");

constexpr int MaxPort = 65535;

// Digits only, 0 to 65535; an empty field is allowed (it stores 0).
const QRegularExpression PortPattern(QStringLiteral(
    "(|[0-9]{1,4}|[0-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"));
const QRegularExpression Ipv4Pattern(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));

QSpinBox *spinBox(QWidget *parent, const char *name, const QString &label, const QString &unit, int maximum)
{
    auto *spin = named(new QSpinBox(parent), name, label);
    spin->setAccessibleDescription(unit);
    spin->setRange(0, maximum);
    spin->setAlignment(Qt::AlignRight);
    return spin;
}

void moveEntry(QListWidget *list, int by)
{
    const int row = list->currentRow();
    if (row < 0 || !list->currentItem()->isSelected())
        return;
    const int to = row + by;
    if (to < 0 || to >= list->count())
        return;
    QListWidgetItem *item = list->takeItem(row);
    list->insertItem(to, item);
    list->setCurrentItem(item);
}

void deleteEntry(QListWidget *list)
{
    const int row = list->currentRow();
    if (row < 0 || !list->currentItem()->isSelected())
        return;
    delete list->takeItem(row);
    // The selection does not move on to another entry.
    list->setCurrentRow(-1);
    list->clearSelection();
}

QStringList entriesOf(const QListWidget *list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

void setEntries(QListWidget *list, const QStringList &entries)
{
    list->clear();
    list->addItems(entries);
}

} // namespace

TFormSetting::TFormSetting(const TJobProp &config, const SettingsServices &services, QWidget *parent)
    : QDialog(parent), m_prop(config), m_services(services)
{
    setObjectName(QStringLiteral("FormSetting"));
    setWindowTitle(Caption);
    setAccessibleName(Caption);

    buildMessageMenu();
    m_pages = named(new QTabWidget(this), "PageControl", Caption);
    m_pages->addTab(buildCommonPage(), PageCommon);
    m_pages->addTab(buildDevicePage(), PageDevice);
    m_pages->addTab(buildMessagePage(), PageMessage);
    m_pages->addTab(buildSystemMessagePage(), PageSystemMessage);
    m_pages->addTab(buildMailPage(), PageMail);
    m_httpPage = new HttpReceiverPage(m_prop, this);
    m_pages->addTab(m_httpPage, HttpReceiverPage::Caption);

    m_ok = named(new QPushButton(OkCaption, this), "ButtonOK", OkCaption);
    m_cancel = named(new QPushButton(CancelCaption, this), "ButtonCancel", CancelCaption);
    // No default button: Enter in a field neither discards the edits of all
    // five pages nor confirms them half done. On a button it presses that button.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);

    fill();
    connect(this, &QDialog::accepted, this, &TFormSetting::writeBack);
    resize(QSize(540, 445).expandedTo(minimumSizeHint()));
}

// ---- building ------------------------------------------------------------

QWidget *TFormSetting::buildCommonPage()
{
    auto *page = named(new QWidget, "TabSheetCommon", PageCommon);
    auto *group = named(new QGroupBox(GroupInitial, page), "GroupBoxInitial", GroupInitial);
    m_callInterval = spinBox(group, "JvSpinEditCallInterval", LabelCallInterval, UnitMinutes, INT_MAX / 60);
    m_offHookTimeOut = spinBox(group, "JvSpinEditOffHookTimeOut", LabelOffHookTimeOut, UnitSeconds, INT_MAX);
    m_elapsedLimit = spinBox(group, "JvSpinEditElapsedLimit", LabelElapsedLimit, UnitHours, INT_MAX);
    auto *grid = new QGridLayout(group);
    const struct { QSpinBox *spin; QString label; QString unit; } rows[] = {
        {m_callInterval, LabelCallInterval, UnitMinutes},
        {m_offHookTimeOut, LabelOffHookTimeOut, UnitSeconds},
        {m_elapsedLimit, LabelElapsedLimit, UnitHours},
    };
    int row = 0;
    for (const auto &r : rows) {
        grid->addWidget(buddyLabel(r.label, r.spin, group), row, 0);
        grid->addWidget(r.spin, row, 1);
        auto *unit = new QLabel(r.unit, group);
        unit->setObjectName(r.spin->objectName() + QStringLiteral("Unit"));
        grid->addWidget(unit, row, 2);
        ++row;
    }
    grid->setColumnStretch(3, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

QWidget *TFormSetting::buildDevicePage()
{
    auto *page = named(new QWidget, "TabSheetDevice", PageDevice);

    auto *modem = named(new QGroupBox(GroupModem, page), "GroupBoxModem", GroupModem);
    m_deviceEdit = named(new QLineEdit(modem), "EditDevice", LabelModem);
    m_deviceEdit->setReadOnly(true);
    m_deviceButton = named(new QPushButton(DeviceButtonCaption, modem), "ButtonDevice", DeviceButtonName);
    m_deviceButton->setToolTip(DeviceButtonName);
    m_configButton = named(new QPushButton(ConfigButtonCaption, modem), "ButtonConfig", ConfigButtonCaption);
    connect(m_deviceButton, &QPushButton::clicked, this, &TFormSetting::chooseDevice);
    connect(m_configButton, &QPushButton::clicked, this, &TFormSetting::configureDevice);
    auto *modemRow = new QHBoxLayout(modem);
    modemRow->addWidget(buddyLabel(LabelModem, m_deviceEdit, modem));
    modemRow->addWidget(m_deviceEdit, 1);
    modemRow->addWidget(m_deviceButton);
    modemRow->addWidget(m_configButton);

    auto *speech = named(new QGroupBox(GroupSpeech, page), "GroupBoxSpeech", GroupSpeech);
    m_useSapi = named(new QCheckBox(UseSapiCaption, speech), "CheckBoxSAPI", UseSapiCaption);
    m_voices = named(new QComboBox(speech), "ComboBoxSpeechEngine", LabelSpeechEngine);
    m_voiceNote = new QLabel(speech);
    m_voiceNote->setObjectName(QStringLiteral("LabelSpeechEngineNote"));
    m_voiceNote->setWordWrap(true);
    m_voiceNote->hide();
    auto *form = new QFormLayout(speech);
    form->addRow(m_useSapi);
    connect(m_useSapi, &QCheckBox::toggled, this, &TFormSetting::chooseFirstVoiceWhenNone);
    form->addRow(buddyLabel(LabelSpeechEngine, m_voices, speech), m_voices);
    form->addRow(m_voiceNote);
    static const char *const names[4] = {"EditRegistedMsg1", "EditRegistedMsg2", "EditRegistedMsg3", "EditRegistedMsg4"};
    for (int i = 0; i < 4; ++i) {
        const QString label = LabelRegisted.arg(i + 1);
        m_registered[i] = named(new QLineEdit(speech), names[i], label);
        form->addRow(buddyLabel(label, m_registered[i], speech), m_registered[i]);
    }

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(modem);
    layout->addWidget(speech);
    layout->addStretch(1);
    return page;
}

QWidget *TFormSetting::buildMessagePage()
{
    auto *page = named(new QWidget, "TabSheetMessage", PageMessage);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buildMessageList(GroupReady, TargetReady, "ListBoxReadyMsg", "Ready"));
    layout->addWidget(buildMessageList(GroupMain, TargetMain, "ListBoxMainMsg", "Main"));
    layout->addWidget(buildMessageList(GroupStopped, TargetStopped, "ListBoxStoppedMsg", "Stopped"));
    return page;
}

QGroupBox *TFormSetting::buildMessageList(const QString &caption, Target target, const char *listName, const char *prefix)
{
    auto *group = new QGroupBox(caption);
    group->setObjectName(QStringLiteral("GroupBox") + QLatin1String(prefix));
    group->setAccessibleName(caption);
    auto *list = named(new QListWidget(group), listName, caption);
    if (target == TargetReady)
        m_readyList = list;
    else if (target == TargetMain)
        m_mainList = list;
    else
        m_stoppedList = list;

    // Created in the order the Tab key visits them.
    QWidget *add = buildAddButton(target, prefix, caption, group);
    auto button = [group, prefix, &caption](const QString &text, const char *role) {
        auto *b = new QPushButton(text, group);
        b->setObjectName(QStringLiteral("Button") + QLatin1String(prefix) + QLatin1String(role));
        b->setAccessibleName(text);
        b->setAccessibleDescription(caption);
        return b;
    };
    QPushButton *del = button(DeleteCaption, "Delete");
    QPushButton *up = button(UpCaption, "Up");
    QPushButton *down = button(DownCaption, "Down");
    connect(del, &QPushButton::clicked, this, [list] { deleteEntry(list); });
    connect(up, &QPushButton::clicked, this, [list] { moveEntry(list, -1); });
    connect(down, &QPushButton::clicked, this, [list] { moveEntry(list, +1); });

    auto *buttons = new QGridLayout;
    buttons->addWidget(add, 0, 0);
    buttons->addWidget(del, 0, 1);
    buttons->addWidget(up, 1, 0);
    buttons->addWidget(down, 1, 1);
    buttons->setRowStretch(2, 1);
    auto *row = new QHBoxLayout(group);
    row->addWidget(list, 1);
    row->addLayout(buttons);
    return group;
}

QWidget *TFormSetting::buildAddButton(Target target, const char *prefix, const QString &context, QWidget *parent)
{
    // "追加..." opens the file dialog; the arrow beside it drops down the
    // message menu for this target. The menu pops up without a nested event
    // loop, unlike a button's own menu.
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("Add") + QLatin1String(prefix));
    auto *add = new QPushButton(AddCaption, box);
    add->setObjectName(QStringLiteral("Button") + QLatin1String(prefix) + QStringLiteral("Add"));
    add->setAccessibleName(AddCaption);
    add->setAccessibleDescription(context);
    auto *arrow = new QToolButton(box);
    arrow->setObjectName(QStringLiteral("Button") + QLatin1String(prefix) + QStringLiteral("AddMenu"));
    arrow->setArrowType(Qt::DownArrow);
    arrow->setAccessibleName(AddMenuName);
    arrow->setAccessibleDescription(context);
    arrow->setToolTip(AddMenuName);
    arrow->setFocusPolicy(Qt::StrongFocus);
    arrow->setFixedWidth(arrow->sizeHint().width());
    arrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(add, &QPushButton::clicked, this, [this, target] { addFiles(target); });
    connect(arrow, &QToolButton::clicked, this, [this, target, arrow] {
        m_menuTarget = target;
        m_menu->popup(arrow->mapToGlobal(QPoint(0, arrow->height())));
    });
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(add, 1);
    row->addWidget(arrow);
    return box;
}

QWidget *TFormSetting::buildSystemMessagePage()
{
    auto *page = named(new QWidget, "TabSheetSystemMessage", PageSystemMessage);
    auto *group = named(new QGroupBox(GroupSystemMessage, page), "GroupBoxSystemMessage", GroupSystemMessage);
    auto *grid = new QGridLayout(group);
    const struct { QLineEdit **edit; const char *name; QString label; Target target; const char *prefix; } rows[] = {
        {&m_canceledMsg, "EditCancelMsg", LabelCanceled, TargetCanceled, "Cancel"},
        {&m_timeoverMsg, "EditTimeoverMsg", LabelTimeover, TargetTimeover, "Timeover"},
        {&m_onHookMsg, "EditOnHookMsg", LabelOnHook, TargetOnHook, "OnHook"},
    };
    int row = 0;
    for (const auto &r : rows) {
        *r.edit = named(new QLineEdit(group), r.name, r.label);
        grid->addWidget(buddyLabel(r.label, *r.edit, group), row, 0);
        grid->addWidget(*r.edit, row, 1);
        grid->addWidget(buildAddButton(r.target, r.prefix, r.label, group), row, 2);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

QWidget *TFormSetting::buildMailPage()
{
    auto *page = named(new QWidget, "TabSheetMail", PageMail);

    auto *server = named(new QGroupBox(GroupMailServer, page), "GroupBoxMailServer", GroupMailServer);
    m_smtpHost = named(new QLineEdit(server), "JvIPAddressMail", LabelSmtpHost);
    m_smtpHost->setPlaceholderText(SmtpHostHint);
    m_smtpHost->setAccessibleDescription(SmtpHostHint);
    m_smtpPort = named(new QLineEdit(server), "JvValidateEditSMTPPort", LabelSmtpPort);
    m_smtpPort->setValidator(new QRegularExpressionValidator(PortPattern, m_smtpPort));
    m_smtpPort->setMaxLength(5);
    m_smtpAuth = named(new QCheckBox(SmtpAuthCaption, server), "CheckBoxSMTPAuth", SmtpAuthCaption);
    m_mailUser = named(new QLineEdit(server), "EditMailUser", LabelMailUser);
    m_mailPassword = named(new QLineEdit(server), "EditMailPassword", LabelMailPassword);
    m_mailPassword->setEchoMode(QLineEdit::Password);
    m_mailPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // User and password count only with authentication.
    auto followAuth = [this](bool on) {
        for (QWidget *w : {static_cast<QWidget *>(m_mailUser), static_cast<QWidget *>(m_mailPassword)}) {
            w->setEnabled(on);
            if (QWidget *label = w->parentWidget()->findChild<QLabel *>(w->objectName() + QStringLiteral("Label")))
                label->setEnabled(on);
        }
    };
    connect(m_smtpAuth, &QCheckBox::toggled, this, followAuth);
    auto *serverForm = new QFormLayout(server);
    serverForm->addRow(buddyLabel(LabelSmtpHost, m_smtpHost, server), m_smtpHost);
    serverForm->addRow(buddyLabel(LabelSmtpPort, m_smtpPort, server), m_smtpPort);
    serverForm->addRow(m_smtpAuth);
    serverForm->addRow(buddyLabel(LabelMailUser, m_mailUser, server), m_mailUser);
    serverForm->addRow(buddyLabel(LabelMailPassword, m_mailPassword, server), m_mailPassword);
    followAuth(false);

    auto *header = named(new QGroupBox(GroupMailHeader, page), "GroupBoxMailHeader", GroupMailHeader);
    m_mailFrom = named(new QLineEdit(header), "EditMailFrom", LabelMailFrom);
    m_mailSubject = named(new QLineEdit(header), "EditMailSubject", LabelMailSubject);
    auto *headerForm = new QFormLayout(header);
    headerForm->addRow(buddyLabel(LabelMailFrom, m_mailFrom, header), m_mailFrom);
    headerForm->addRow(buddyLabel(LabelMailSubject, m_mailSubject, header), m_mailSubject);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(server);
    layout->addWidget(header);
    layout->addStretch(1);
    return page;
}

void TFormSetting::buildMessageMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenuMessage"));
    m_menu->setTitle(AddMenuName);
    m_menu->setAccessibleName(AddMenuName);
    QAction *file = m_menu->addAction(MenuWaveFile);
    file->setObjectName(QStringLiteral("MenuItemWaveFile"));
    connect(file, &QAction::triggered, this, [this] { addFiles(m_menuTarget); });
    for (int number = 0; number <= 4; ++number) {
        QAction *entry = m_menu->addAction(number == 0 ? MenuCustom : MenuRegisted.arg(number));
        entry->setObjectName(number == 0 ? QStringLiteral("MenuItemCustom") : QStringLiteral("MenuItemRegisted%1").arg(number));
        entry->setData(number);
        connect(entry, &QAction::triggered, this,
                [this, number] { addEntries(m_menuTarget, {QStringLiteral("$%1").arg(number)}); });
    }
}

// ---- filling and writing back ----------------------------------------------

QString TFormSetting::hostText(const QString &host)
{
    const QString text = host.trimmed();
    const QRegularExpressionMatch m = Ipv4Pattern.match(text);
    if (!m.hasMatch())
        return text;
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        const int part = m.captured(i).toInt();
        if (part > 255)
            return text;
        parts << QString::number(part);
    }
    return parts.join(u'.');
}

void TFormSetting::fill()
{
    const TJobProp &p = m_prop;
    // A stored value outside a field's range is shown as it is, to be put
    // right before "設定"; one left as shown stays exactly as stored.
    m_numbers.show(m_callInterval, LabelCallInterval, qRound64(p.CallInterval / 60.0));
    m_numbers.show(m_offHookTimeOut, LabelOffHookTimeOut, p.OffHookTimeOut);
    m_numbers.show(m_elapsedLimit, LabelElapsedLimit, p.ElapsedLimit);

    // The SIP line is named after its account, whichever name it was stored under.
    m_device = LineNames::isSip(p.Device) && m_services.sipDeviceName ? sipDeviceName() : p.Device;
    m_deviceEdit->setText(deviceLabel(m_device));

    m_shownHost = hostText(p.SMTPHost);
    m_smtpHost->setText(m_shownHost);
    m_shownPort = QString::number(p.SMTPPort);
    m_smtpPort->setText(m_shownPort);
    m_smtpAuth->setChecked(p.SMTPAuth);
    m_mailUser->setText(p.SMTPUser);
    m_mailPassword->setText(p.SMTPPassword);
    m_mailFrom->setText(p.MailFrom);
    m_mailSubject->setText(p.MailSubject);

    setEntries(m_readyList, p.WaveMessages.ReadyMessage);
    setEntries(m_mainList, p.WaveMessages.MainMessage);
    setEntries(m_stoppedList, p.WaveMessages.StoppedMessage);

    m_useSapi->setChecked(p.UseSAPI);
    fillVoices();
    chooseFirstVoiceWhenNone();

    QStringList &registed = m_prop.WaveMessages.RegistedMessage;
    while (registed.size() < 4)
        registed << QString();
    for (int i = 0; i < 4; ++i)
        m_registered[i]->setText(registed.at(i));

    m_pages->setCurrentIndex(0);

    m_canceledMsg->setText(p.CanceledMessage);
    m_timeoverMsg->setText(p.TimeoverMessage);
    m_onHookMsg->setText(p.OnHookMessage);
}

void TFormSetting::fillVoices()
{
    QStringList voices;
    m_voicesKnown = false;
    if (SpeechEngine *speech = m_services.speech) {
        try {
            const int count = speech->VoiceCount();
            for (int i = 0; i < count; ++i)
                if (speech->IsPhoneOptimized(i))
                    voices << speech->VoiceName(i);
            m_voicesKnown = true;
        } catch (const std::exception &) {
            voices.clear();
        }
    }
    m_voices->addItems(voices);
    m_voices->setCurrentIndex(m_voices->findText(m_prop.SpeechVoice, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (voices.isEmpty()) {
        m_voices->setEnabled(false);
        m_voiceNote->setText(m_voicesKnown ? NoPhoneVoice : NoSpeechEngine);
        m_voiceNote->show();
        m_voices->setAccessibleDescription(m_voiceNote->text());
    }
}

void TFormSetting::chooseFirstVoiceWhenNone()
{
    // Speech on without a voice would speak with none: the first telephone voice it is.
    if (m_useSapi->isChecked() && m_voices->currentIndex() < 0 && m_voices->count() > 0)
        m_voices->setCurrentIndex(0);
}

void TFormSetting::accept()
{
    if (numbersInRange() && textsKept())
        QDialog::accept();
}

bool TFormSetting::numbersInRange()
{
    if (!m_numbers.inRange(this))
        return false;
    bool isNumber = true;
    const qint64 port = m_smtpPort->text().isEmpty() ? 0 : m_smtpPort->text().toLongLong(&isNumber);
    if (!isNumber || port < 0 || port > MaxPort) {
        FieldCheck::focusField(m_smtpPort);
        MessageBox::warning(this, FieldCheck::outOfRangeText(LabelSmtpPort, port, 0, MaxPort));
        return false;
    }
    return true;
}

bool TFormSetting::textsKept()
{
    // The settings file holds CP932; the passwords are sealed apart and hold anything.
    return FieldCheck::textsKept(this, {
        {m_registered[0], LabelRegisted.arg(1), m_registered[0]->text()},
        {m_registered[1], LabelRegisted.arg(2), m_registered[1]->text()},
        {m_registered[2], LabelRegisted.arg(3), m_registered[2]->text()},
        {m_registered[3], LabelRegisted.arg(4), m_registered[3]->text()},
        {m_readyList, GroupReady, entriesOf(m_readyList).join(u'\n')},
        {m_mainList, GroupMain, entriesOf(m_mainList).join(u'\n')},
        {m_stoppedList, GroupStopped, entriesOf(m_stoppedList).join(u'\n')},
        {m_canceledMsg, LabelCanceled, m_canceledMsg->text()},
        {m_timeoverMsg, LabelTimeover, m_timeoverMsg->text()},
        {m_onHookMsg, LabelOnHook, m_onHookMsg->text()},
        {m_smtpHost, LabelSmtpHost, m_smtpHost->text()},
        {m_mailUser, LabelMailUser, m_mailUser->text()},
        {m_mailFrom, LabelMailFrom, m_mailFrom->text()},
        {m_mailSubject, LabelMailSubject, m_mailSubject->text()},
    });
}

void TFormSetting::writeBack()
{
    m_httpPage->writeBack(m_prop);
    TJobProp &p = m_prop;
    // A number left as it was shown keeps the stored value exactly (seconds
    // that show as rounded minutes included).
    if (m_numbers.changed(m_callInterval))
        p.CallInterval = m_callInterval->value() * 60;
    if (m_numbers.changed(m_offHookTimeOut))
        p.OffHookTimeOut = m_offHookTimeOut->value();
    if (m_numbers.changed(m_elapsedLimit))
        p.ElapsedLimit = m_elapsedLimit->value();

    p.Device = m_device;

    p.UseSAPI = m_useSapi->isChecked();
    // Without a speech engine nothing can be known of the voices: the stored one stays.
    if (m_voicesKnown)
        p.SpeechVoice = m_voices->currentIndex() >= 0 ? m_voices->currentText() : QString();

    if (m_smtpHost->text() != m_shownHost)
        p.SMTPHost = hostText(m_smtpHost->text());
    if (m_smtpPort->text() != m_shownPort)
        p.SMTPPort = m_smtpPort->text().isEmpty() ? 0 : m_smtpPort->text().toInt();
    p.SMTPAuth = m_smtpAuth->isChecked();
    p.SMTPUser = m_mailUser->text();
    p.SMTPPassword = m_mailPassword->text();
    p.MailFrom = m_mailFrom->text();
    p.MailSubject = m_mailSubject->text();

    p.WaveMessages.ReadyMessage = entriesOf(m_readyList);
    p.WaveMessages.MainMessage = entriesOf(m_mainList);
    p.WaveMessages.StoppedMessage = entriesOf(m_stoppedList);

    for (int i = 0; i < 4; ++i)
        p.WaveMessages.RegistedMessage[i] = m_registered[i]->text();

    p.CanceledMessage = m_canceledMsg->text();
    p.TimeoverMessage = m_timeoverMsg->text();
    p.OnHookMessage = m_onHookMsg->text();
}

// ---- line device -----------------------------------------------------------

QString TFormSetting::sipDeviceName() const
{
    return m_services.sipDeviceName ? m_services.sipDeviceName(m_prop) : QString();
}

QStringList TFormSetting::deviceNames() const
{
    QStringList names;
    if (const QString sip = sipDeviceName(); !sip.isEmpty())
        names << sip;
    if (!m_services.simulatedDeviceName.isEmpty())
        names << m_services.simulatedDeviceName;
    return names;
}

void TFormSetting::chooseDevice()
{
    ChooseDevice(this, deviceNames(), m_device, [this](bool confirmed, const QString &name) {
        if (!confirmed)
            return;
        m_device = name;
        m_deviceEdit->setText(deviceLabel(name));
    });
}

void TFormSetting::configureDevice()
{
    const QString sip = sipDeviceName();
    if (!sip.isEmpty() && LineNames::isSip(m_device)) {
        auto *dialog = new TFormSipAccount(m_prop, m_services.registrationTest, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            dialog->writeTo(m_prop);
            // The SIP line is named after its account: the selection follows the new name.
            m_device = sipDeviceName();
            m_deviceEdit->setText(deviceLabel(m_device));
        });
        dialog->open();
        return;
    }
    if (!m_services.simulatedDeviceName.isEmpty() && m_device == m_services.simulatedDeviceName) {
        MessageBox::information(this, SimulatedCaption, SimulatedText);
        return;
    }
    MessageBox::warning(this, m_device.isEmpty() ? NoDeviceChosen : NoSuchDevice.arg(m_device));
}

// ---- message entries -----------------------------------------------------

QListWidget *TFormSetting::listFor(Target target) const
{
    switch (target) {
    case TargetReady: return m_readyList;
    case TargetMain: return m_mainList;
    case TargetStopped: return m_stoppedList;
    default: return nullptr;
    }
}

QLineEdit *TFormSetting::textFor(Target target) const
{
    switch (target) {
    case TargetCanceled: return m_canceledMsg;
    case TargetTimeover: return m_timeoverMsg;
    case TargetOnHook: return m_onHookMsg;
    default: return nullptr;
    }
}

void TFormSetting::addFiles(Target target)
{
    FileDialog::getOpenFileNames(this, FileDialogTitle, FileDialogFilter,
                                 [self = QPointer<TFormSetting>(this), target](const QStringList &files) {
                                     if (self)
                                         self->addEntries(target, FieldCheck::filesKept(self, files));
                                 });
}

void TFormSetting::addEntries(Target target, const QStringList &entries)
{
    if (entries.isEmpty())
        return;
    if (QListWidget *list = listFor(target))
        list->addItems(entries);
    else if (QLineEdit *text = textFor(target))
        text->setText(entries.first());
}
