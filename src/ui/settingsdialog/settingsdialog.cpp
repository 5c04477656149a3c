/*
 * Shows the program's settings on tabs and edits a copy of them, m_prop. The constructor builds
 * the pages, then fill() puts the stored values into the fields and remembers how some of them
 * were shown. Pressing "設定" runs accept(), which closes the dialog only when the numbers and texts
 * pass their checks; the accepted signal then makes writeBack() move the fields into m_prop. The
 * line device is held apart from its field in m_device, and the SIP account dialog writes into
 * m_prop as soon as it is confirmed, ahead of writeBack(). The "追加" buttons share one popup menu,
 * which finds its destination through m_menuTarget.
 */
#include "settingsdialog.h"

#include "devicechooser.h"
#include "fieldcheck.h"
#include "filedialog.h"
#include "formwidgets.h"
#include "httpsettingspage.h"
#include "language.h"
#include "linedevice.h"
#include "messagebox.h"
#include "sipaccountdialog.h"
#include "speechengine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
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
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace {

// QT_TRANSLATE_NOOP only marks a text for the translation tools and leaves the Japanese source in
// the constant. The lookup happens at each Texts::tr() call, because these constants are
// initialized before a translator can be installed.
const char *const Caption = QT_TRANSLATE_NOOP("SettingsDialog", "環境設定");
const char *const OkCaption = QT_TRANSLATE_NOOP("SettingsDialog", "設定");
const char *const CancelCaption = QT_TRANSLATE_NOOP("SettingsDialog", "キャンセル");

const char *const PageCommon = QT_TRANSLATE_NOOP("SettingsDialog", "共通");
const char *const PageDevice = QT_TRANSLATE_NOOP("SettingsDialog", "モデム/スピーチ");
const char *const PageMessage = QT_TRANSLATE_NOOP("SettingsDialog", "メッセージ");
const char *const PageSystemMessage = QT_TRANSLATE_NOOP("SettingsDialog", "システムメッセージ");
const char *const PageMail = QT_TRANSLATE_NOOP("SettingsDialog", "メール");

const char *const GroupInitial = QT_TRANSLATE_NOOP("SettingsDialog", "初期パラメータ");
const char *const LabelCallInterval = QT_TRANSLATE_NOOP("SettingsDialog", "間隔");
const char *const LabelOffHookTimeOut = QT_TRANSLATE_NOOP("SettingsDialog", "呼出待ち時間");
const char *const LabelElapsedLimit = QT_TRANSLATE_NOOP("SettingsDialog", "継続時間");
const char *const LabelMaxCallMinutes = QT_TRANSLATE_NOOP("SettingsDialog", "1回の通話の最大の長さ");
const char *const UnitMinutes = QT_TRANSLATE_NOOP("SettingsDialog", "分");
const char *const UnitSeconds = QT_TRANSLATE_NOOP("SettingsDialog", "秒");
const char *const UnitHours = QT_TRANSLATE_NOOP("SettingsDialog", "時間");
const char *const LabelLanguage = QT_TRANSLATE_NOOP("SettingsDialog", "言語");
const char *const SystemLanguage = QT_TRANSLATE_NOOP("SettingsDialog", "システムの言語に従う");
const char *const LanguageNote = QT_TRANSLATE_NOOP("SettingsDialog", "次回の起動から有効になります。");

const char *const GroupModem = QT_TRANSLATE_NOOP("SettingsDialog", "モデム");
const char *const LabelModem = QT_TRANSLATE_NOOP("SettingsDialog", "モデム");
const QString DeviceButtonCaption = QStringLiteral("...");
const char *const DeviceButtonName = QT_TRANSLATE_NOOP("SettingsDialog", "回線デバイスの選択");
const char *const ConfigButtonCaption = QT_TRANSLATE_NOOP("SettingsDialog", "詳細...");
const char *const GroupSpeech = QT_TRANSLATE_NOOP("SettingsDialog", "テキスト読み上げ");
const char *const UseSapiCaption = QT_TRANSLATE_NOOP("SettingsDialog", "合成音声を使用する");
const char *const LabelSpeechEngine = QT_TRANSLATE_NOOP("SettingsDialog", "スピーチエンジン");
// arg() replaces both %1 marks with the same number, so the second field is labelled
// "登録メッセージ2($2)". The part in parentheses is the entry the message menu adds for that registered
// message.
const char *const LabelRegisted = QT_TRANSLATE_NOOP("SettingsDialog", "登録メッセージ%1($%1)");
const char *const NoSpeechEngine = QT_TRANSLATE_NOOP("SettingsDialog", "音声合成エンジンを使用できないため、音声は選べません。");
const char *const NoPhoneVoice = QT_TRANSLATE_NOOP("SettingsDialog", "電話向けの音声がインストールされていないため、音声は選べません。");

const char *const GroupReady = QT_TRANSLATE_NOOP("SettingsDialog", "開始前繰り返しメッセージ");
const char *const GroupMain = QT_TRANSLATE_NOOP("SettingsDialog", "メインメッセージ");
const char *const GroupStopped = QT_TRANSLATE_NOOP("SettingsDialog", "停止メッセージ");
const char *const AddCaption = QT_TRANSLATE_NOOP("SettingsDialog", "追加...");
const char *const AddMenuName = QT_TRANSLATE_NOOP("SettingsDialog", "追加するメッセージの種類");
const char *const DeleteCaption = QT_TRANSLATE_NOOP("SettingsDialog", "削除");
const char *const UpCaption = QT_TRANSLATE_NOOP("SettingsDialog", "上へ");
const char *const DownCaption = QT_TRANSLATE_NOOP("SettingsDialog", "下へ");

const char *const GroupSystemMessage = QT_TRANSLATE_NOOP("SettingsDialog", "システムメッセージ");
const char *const LabelCanceled = QT_TRANSLATE_NOOP("SettingsDialog", "連絡者キャンセル");
const char *const LabelTimeover = QT_TRANSLATE_NOOP("SettingsDialog", "呼出時間切れ");
const char *const LabelOnHook = QT_TRANSLATE_NOOP("SettingsDialog", "メッセージ終了");

const char *const GroupMailServer = QT_TRANSLATE_NOOP("SettingsDialog", "メールサーバ");
const char *const LabelSmtpHost = QT_TRANSLATE_NOOP("SettingsDialog", "SMTPサーバ");
const char *const SmtpHostHint = QT_TRANSLATE_NOOP("SettingsDialog", "ホスト名、IPv4 または IPv6 アドレス");
const char *const LabelSmtpPort = QT_TRANSLATE_NOOP("SettingsDialog", "ポート番号");
const char *const SmtpAuthCaption = QT_TRANSLATE_NOOP("SettingsDialog", "SMTP認証をおこなう");
const char *const LabelMailUser = QT_TRANSLATE_NOOP("SettingsDialog", "ユーザ名");
const char *const LabelMailPassword = QT_TRANSLATE_NOOP("SettingsDialog", "パスワード");
const char *const GroupMailHeader = QT_TRANSLATE_NOOP("SettingsDialog", "メールヘッダ");
const char *const LabelMailFrom = QT_TRANSLATE_NOOP("SettingsDialog", "差出人:");
const char *const LabelMailSubject = QT_TRANSLATE_NOOP("SettingsDialog", "件名:");
const char *const LabelOperatorMail = QT_TRANSLATE_NOOP("SettingsDialog", "回線の異常を知らせる宛先:");

const char *const MenuWaveFile = QT_TRANSLATE_NOOP("SettingsDialog", "音声ファイル...");
const char *const MenuCustom = QT_TRANSLATE_NOOP("SettingsDialog", "カスタムメッセージ");
const char *const MenuRegisted = QT_TRANSLATE_NOOP("SettingsDialog", "登録メッセージ%1");
const char *const FileDialogTitle = QT_TRANSLATE_NOOP("SettingsDialog", "メッセージファイルの選択");
const char *const FileDialogFilter = QT_TRANSLATE_NOOP("SettingsDialog", "Waveファイル (*.wav);;すべてのファイル (*)");

const char *const SimulatedCaption = QT_TRANSLATE_NOOP("SettingsDialog", "模擬回線");
const char *const SimulatedText = QT_TRANSLATE_NOOP("SettingsDialog",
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
const char *const NoDeviceChosen = QT_TRANSLATE_NOOP("SettingsDialog", "回線デバイスが選ばれていません。「...」で選んでください。");
const char *const NoSuchDevice = QT_TRANSLATE_NOOP("SettingsDialog", "回線デバイス「%1」はありません。「...」で選び直してください。");

// The texts of this file, translated where they are shown.
struct Texts
{
    // The context must be the same name as in the QT_TRANSLATE_NOOP marks above; with another one
    // tr() finds no translation and shows the Japanese source text.
    Q_DECLARE_TR_FUNCTIONS(SettingsDialog)
};

// Upper limit for numbersInRange(), which checks the port again because PortPattern only restrains
// what is typed.
constexpr int MaxPort = 65535;

// Digits only, 0 to 65535; an empty field is allowed (it stores 0).
const QRegularExpression PortPattern(QStringLiteral(
    "(|[0-9]{1,4}|[0-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"));
const QRegularExpression Ipv4Pattern(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));

// Makes a number field from 0 to `maximum`. The unit is kept as the accessible description, from
// which buildCommonPage() takes the text of the unit label beside the field.
QSpinBox *spinBox(QWidget *parent, const char *name, const QString &label, const QString &unit, int maximum)
{
    auto *spin = named(new QSpinBox(parent), name, label);
    spin->setAccessibleDescription(unit);
    spin->setRange(0, maximum);
    spin->setAlignment(Qt::AlignRight);
    return spin;
}

// Moves the selected entry by `by` rows and does nothing at either end of the list: in a list of
// three, row 2 moved by +1 would give 3, which is not below count().
void moveEntry(QListWidget *list, int by)
{
    const int row = list->currentRow();
    // Current and selected are separate states in a list widget, so a current row alone is not
    // enough to act on. The row test comes first because currentItem() is null when there is no
    // current row.
    if (row < 0 || !list->currentItem()->isSelected())
        return;
    const int to = row + by;
    if (to < 0 || to >= list->count())
        return;
    // takeItem() hands the item over without deleting it, and the rows below close up, so `to` is
    // already the right index for the insertion. With A, B, C and B moved by +1, the list becomes
    // A, C and B goes in at 2: A, C, B.
    QListWidgetItem *item = list->takeItem(row);
    list->insertItem(to, item);
    // Keeps the moved entry selected, so that pressing the button again moves the same entry
    // further.
    list->setCurrentItem(item);
}

void deleteEntry(QListWidget *list)
{
    const int row = list->currentRow();
    if (row < 0 || !list->currentItem()->isSelected())
        return;
    // The list gives up ownership in takeItem(), so the item has to be deleted here.
    delete list->takeItem(row);
    // The selection does not move on to another entry.
    list->setCurrentRow(-1);
    list->clearSelection();
}

// Reads the entries in the order shown, which is the order writeBack() stores.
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

// `config` is copied into m_prop and is not changed by the dialog; each later read and write of
// the settings goes to that copy.
TFormSetting::TFormSetting(const TJobProp &config, const SettingsServices &services, QWidget *parent)
    : QDialog(parent), m_prop(config), m_services(services)
{
    setObjectName(QStringLiteral("FormSetting"));
    setWindowTitle(Texts::tr(Caption));
    setAccessibleName(Texts::tr(Caption));

    buildMessageMenu();
    m_pages = named(new QTabWidget(this), "PageControl", Texts::tr(Caption));
    // Every page's tab in sight: the dialog is as wide as the tabs' names need
    // (the English ones are longer), not a tab bar to scroll.
    m_pages->setUsesScrollButtons(false);
    m_pages->addTab(buildCommonPage(), Texts::tr(PageCommon));
    m_pages->addTab(buildDevicePage(), Texts::tr(PageDevice));
    m_pages->addTab(buildMessagePage(), Texts::tr(PageMessage));
    m_pages->addTab(buildSystemMessagePage(), Texts::tr(PageSystemMessage));
    m_pages->addTab(buildMailPage(), Texts::tr(PageMail));
    // This page takes its values from m_prop in its own constructor, so fill() does not touch it;
    // writeBack() later asks it for its values.
    m_httpPage = new HttpReceiverPage(m_prop, m_services.httpConnectionTest, this);
    // The receiver's page is taller than a small screen: it scrolls, as wide as it needs.
    auto *httpScroll = named(new QScrollArea, "ScrollBoxHttp", HttpReceiverPage::caption());
    httpScroll->setWidget(m_httpPage);
    // Lets the page widen with the dialog instead of staying at its own preferred size.
    httpScroll->setWidgetResizable(true);
    httpScroll->setFrameShape(QFrame::NoFrame);
    httpScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The horizontal scroll bar is switched off, so the area must be wide enough for the page and
    // the vertical bar together, or the right edge would be cut off. A page that needs 600 pixels
    // beside a bar of 16 gives a minimum of 616.
    httpScroll->setMinimumWidth(m_httpPage->minimumSizeHint().width()
                                + httpScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    m_pages->addTab(httpScroll, HttpReceiverPage::caption());

    m_ok = named(new QPushButton(Texts::tr(OkCaption), this), "ButtonOK", Texts::tr(OkCaption));
    m_cancel = named(new QPushButton(Texts::tr(CancelCaption), this), "ButtonCancel", Texts::tr(CancelCaption));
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

    // Has to follow the building of the pages, since it writes into fields on nearly all of them.
    fill();
    // Direct slots run in the order they were connected. Connecting here, in the constructor,
    // makes writeBack() run before a handler of `accepted` that the creator of the dialog adds
    // later, so that handler finds m_prop already updated.
    connect(this, &QDialog::accepted, this, &TFormSetting::writeBack);
    // 540 by 445 is the least size, and each direction grows on its own: a minimum hint of 700 by
    // 400 opens the dialog at 700 by 445.
    resize(QSize(540, 445).expandedTo(minimumSizeHint()));
}

// ---- building ------------------------------------------------------------

QWidget *TFormSetting::buildCommonPage()
{
    auto *page = named(new QWidget, "TabSheetCommon", Texts::tr(PageCommon));
    auto *group = named(new QGroupBox(Texts::tr(GroupInitial), page), "GroupBoxInitial", Texts::tr(GroupInitial));
    // The field counts minutes, but writeBack() stores seconds. INT_MAX / 60 is 35791394, and
    // times 60 that is 2147483640, which still fits an int; one minute more would overflow.
    m_callInterval = spinBox(group, "JvSpinEditCallInterval", Texts::tr(LabelCallInterval), Texts::tr(UnitMinutes), INT_MAX / 60);
    m_offHookTimeOut = spinBox(group, "JvSpinEditOffHookTimeOut", Texts::tr(LabelOffHookTimeOut), Texts::tr(UnitSeconds), INT_MAX);
    m_elapsedLimit = spinBox(group, "JvSpinEditElapsedLimit", Texts::tr(LabelElapsedLimit), Texts::tr(UnitHours), INT_MAX);
    // Any call, whatever its job, is hung up after this long.
    m_maxCallMinutes = spinBox(group, "SpinMaxCallMinutes", Texts::tr(LabelMaxCallMinutes), Texts::tr(UnitMinutes), 24 * 60);
    // spinBox() starts the range at 0; a call needs at least one minute, so this field runs from 1
    // to 1440.
    m_maxCallMinutes->setMinimum(1);
    auto *grid = new QGridLayout(group);
    int row = 0;
    // Each row: the field's name as its label, the field, its unit (the field's description).
    for (QSpinBox *spin : {m_callInterval, m_offHookTimeOut, m_elapsedLimit, m_maxCallMinutes}) {
        grid->addWidget(buddyLabel(spin->accessibleName(), spin, group), row, 0);
        grid->addWidget(spin, row, 1);
        auto *unit = new QLabel(spin->accessibleDescription(), group);
        // Gives the label a name derived from its field, such as SpinMaxCallMinutesUnit.
        unit->setObjectName(spin->objectName() + QStringLiteral("Unit"));
        grid->addWidget(unit, row, 2);
        ++row;
    }
    // Column 3 holds nothing and takes the spare width, which keeps the fields and their units
    // together at the left.
    grid->setColumnStretch(3, 1);

    // The window is built once, in the language of the run: a new choice
    // takes effect at the next start (where --lang still wins for its run).
    m_language = named(new QComboBox(page), "ComboBoxLanguage", Texts::tr(LabelLanguage));
    // Must stay the first item: fill() falls back to index 0 for a stored language that cannot be
    // parsed. Each item carries its language code as data, and that data, not the visible name, is
    // what writeBack() stores.
    m_language->addItem(Texts::tr(SystemLanguage), QString());
    for (const Language language : {Language::Japanese, Language::English})
        m_language->addItem(Languages::nativeName(language), Languages::code(language));
    m_language->setAccessibleDescription(Texts::tr(LanguageNote));
    auto *note = new QLabel(Texts::tr(LanguageNote), page);
    note->setObjectName(QStringLiteral("LabelLanguageNote"));
    note->setWordWrap(true);
    auto *language = new QFormLayout;
    language->addRow(buddyLabel(Texts::tr(LabelLanguage), m_language, page), m_language);
    language->addRow(QString(), note);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addLayout(language);
    layout->addStretch(1);
    return page;
}

QWidget *TFormSetting::buildDevicePage()
{
    auto *page = named(new QWidget, "TabSheetDevice", Texts::tr(PageDevice));

    auto *modem = named(new QGroupBox(Texts::tr(GroupModem), page), "GroupBoxModem", Texts::tr(GroupModem));
    m_deviceEdit = named(new QLineEdit(modem), "EditDevice", Texts::tr(LabelModem));
    // The device is changed through the two buttons only. The field shows a label for it, while
    // the name itself is kept in m_device, and that is what writeBack() stores.
    m_deviceEdit->setReadOnly(true);
    m_deviceButton = named(new QPushButton(DeviceButtonCaption, modem), "ButtonDevice", Texts::tr(DeviceButtonName));
    m_deviceButton->setToolTip(Texts::tr(DeviceButtonName));
    m_configButton = named(new QPushButton(Texts::tr(ConfigButtonCaption), modem), "ButtonConfig", Texts::tr(ConfigButtonCaption));
    connect(m_deviceButton, &QPushButton::clicked, this, &TFormSetting::chooseDevice);
    connect(m_configButton, &QPushButton::clicked, this, &TFormSetting::configureDevice);
    auto *modemRow = new QHBoxLayout(modem);
    modemRow->addWidget(buddyLabel(Texts::tr(LabelModem), m_deviceEdit, modem));
    modemRow->addWidget(m_deviceEdit, 1);
    modemRow->addWidget(m_deviceButton);
    modemRow->addWidget(m_configButton);

    auto *speech = named(new QGroupBox(Texts::tr(GroupSpeech), page), "GroupBoxSpeech", Texts::tr(GroupSpeech));
    m_useSapi = named(new QCheckBox(Texts::tr(UseSapiCaption), speech), "CheckBoxSAPI", Texts::tr(UseSapiCaption));
    m_voices = named(new QComboBox(speech), "ComboBoxSpeechEngine", Texts::tr(LabelSpeechEngine));
    m_voiceNote = new QLabel(speech);
    m_voiceNote->setObjectName(QStringLiteral("LabelSpeechEngineNote"));
    m_voiceNote->setWordWrap(true);
    // Stays hidden unless fillVoices() ends up without a voice to offer.
    m_voiceNote->hide();
    auto *form = new QFormLayout(speech);
    form->addRow(m_useSapi);
    // Ticking the box with no voice chosen selects one at once. fill() also triggers this when it
    // restores a ticked box, but the voice list is still empty then, so fill() calls the method
    // again afterwards.
    connect(m_useSapi, &QCheckBox::toggled, this, &TFormSetting::chooseFirstVoiceWhenNone);
    form->addRow(buddyLabel(Texts::tr(LabelSpeechEngine), m_voices, speech), m_voices);
    form->addRow(m_voiceNote);
    // One object name for each registered message. The count of four is also relied on by fill(),
    // textsKept() and writeBack().
    static const char *const names[4] = {"EditRegistedMsg1", "EditRegistedMsg2", "EditRegistedMsg3", "EditRegistedMsg4"};
    for (int i = 0; i < 4; ++i) {
        const QString label = Texts::tr(LabelRegisted).arg(i + 1);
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
    auto *page = named(new QWidget, "TabSheetMessage", Texts::tr(PageMessage));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buildMessageList(Texts::tr(GroupReady), TargetReady, "ListBoxReadyMsg", "Ready"));
    layout->addWidget(buildMessageList(Texts::tr(GroupMain), TargetMain, "ListBoxMainMsg", "Main"));
    layout->addWidget(buildMessageList(Texts::tr(GroupStopped), TargetStopped, "ListBoxStoppedMsg", "Stopped"));
    return page;
}

// Builds one message group: the list with its add, delete, up and down buttons. `target` decides
// which member keeps the list and where added entries go, while `prefix` makes the object names
// unique, as in ButtonReadyDelete.
QGroupBox *TFormSetting::buildMessageList(const QString &caption, Target target, const char *listName, const char *prefix)
{
    // Created without a parent; adding it to the page's layout in buildMessagePage() gives it one.
    auto *group = new QGroupBox(caption);
    group->setObjectName(QStringLiteral("GroupBox") + QLatin1String(prefix));
    group->setAccessibleName(caption);
    auto *list = named(new QListWidget(group), listName, caption);
    // Only the three list targets may be passed in, since whatever is neither ready nor main is
    // taken for the stopped list.
    if (target == TargetReady)
        m_readyList = list;
    else if (target == TargetMain)
        m_mainList = list;
    else
        m_stoppedList = list;

    // Created in the order the Tab key visits them.
    QWidget *add = buildAddButton(target, prefix, caption, group);
    // Holding `caption` by reference is fine as the lambda is used only inside this call. The
    // caption goes into the accessible description because the three groups have buttons of the
    // same names, which a screen reader could not tell apart otherwise.
    auto button = [group, prefix, &caption](const QString &text, const char *role) {
        auto *b = new QPushButton(text, group);
        b->setObjectName(QStringLiteral("Button") + QLatin1String(prefix) + QLatin1String(role));
        b->setAccessibleName(text);
        b->setAccessibleDescription(caption);
        return b;
    };
    QPushButton *del = button(Texts::tr(DeleteCaption), "Delete");
    QPushButton *up = button(Texts::tr(UpCaption), "Up");
    QPushButton *down = button(Texts::tr(DownCaption), "Down");
    // The click handlers outlive this method, so they copy the list pointer instead of referring
    // to the local variable.
    connect(del, &QPushButton::clicked, this, [list] { deleteEntry(list); });
    connect(up, &QPushButton::clicked, this, [list] { moveEntry(list, -1); });
    connect(down, &QPushButton::clicked, this, [list] { moveEntry(list, +1); });

    auto *buttons = new QGridLayout;
    buttons->addWidget(add, 0, 0);
    buttons->addWidget(del, 0, 1);
    buttons->addWidget(up, 1, 0);
    buttons->addWidget(down, 1, 1);
    // The empty third row takes the spare height and keeps the buttons at the top beside the list.
    buttons->setRowStretch(2, 1);
    auto *row = new QHBoxLayout(group);
    row->addWidget(list, 1);
    row->addLayout(buttons);
    return group;
}

// Builds the pair of add button and menu arrow, for the message lists and for the single-line
// system messages alike; `context` tells a screen reader which of them the pair belongs to.
QWidget *TFormSetting::buildAddButton(Target target, const char *prefix, const QString &context, QWidget *parent)
{
    // "追加..." opens the file dialog; the arrow beside it drops down the
    // message menu for this target. The menu pops up without a nested event
    // loop, unlike a button's own menu.
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("Add") + QLatin1String(prefix));
    auto *add = new QPushButton(Texts::tr(AddCaption), box);
    add->setObjectName(QStringLiteral("Button") + QLatin1String(prefix) + QStringLiteral("Add"));
    add->setAccessibleName(Texts::tr(AddCaption));
    add->setAccessibleDescription(context);
    auto *arrow = new QToolButton(box);
    arrow->setObjectName(QStringLiteral("Button") + QLatin1String(prefix) + QStringLiteral("AddMenu"));
    arrow->setArrowType(Qt::DownArrow);
    arrow->setAccessibleName(Texts::tr(AddMenuName));
    arrow->setAccessibleDescription(context);
    arrow->setToolTip(Texts::tr(AddMenuName));
    arrow->setFocusPolicy(Qt::StrongFocus);
    arrow->setFixedWidth(arrow->sizeHint().width());
    arrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(add, &QPushButton::clicked, this, [this, target] { addFiles(target); });
    connect(arrow, &QToolButton::clicked, this, [this, target, arrow] {
        // The target has to be set before the menu opens: popup() returns at once, and the menu's
        // actions read m_menuTarget only when one of them is chosen.
        m_menuTarget = target;
        m_menu->popup(arrow->mapToGlobal(QPoint(0, arrow->height())));
    });
    auto *row = new QHBoxLayout(box);
    // Without margins and spacing the two buttons sit together as one control.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(add, 1);
    row->addWidget(arrow);
    return box;
}

QWidget *TFormSetting::buildSystemMessagePage()
{
    auto *page = named(new QWidget, "TabSheetSystemMessage", Texts::tr(PageSystemMessage));
    auto *group = named(new QGroupBox(Texts::tr(GroupSystemMessage), page), "GroupBoxSystemMessage", Texts::tr(GroupSystemMessage));
    auto *grid = new QGridLayout(group);
    // Each row holds the address of the member to fill, so the loop below can create the field and
    // store it in m_canceledMsg, m_timeoverMsg or m_onHookMsg without three copies of the same
    // code.
    const struct { QLineEdit **edit; const char *name; QString label; Target target; const char *prefix; } rows[] = {
        {&m_canceledMsg, "EditCancelMsg", Texts::tr(LabelCanceled), TargetCanceled, "Cancel"},
        {&m_timeoverMsg, "EditTimeoverMsg", Texts::tr(LabelTimeover), TargetTimeover, "Timeover"},
        {&m_onHookMsg, "EditOnHookMsg", Texts::tr(LabelOnHook), TargetOnHook, "OnHook"},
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

// Builds the mail server and mail header groups. The fields are empty here; fill() loads them, and
// the user and password follow the state of the authentication box.
QWidget *TFormSetting::buildMailPage()
{
    auto *page = named(new QWidget, "TabSheetMail", Texts::tr(PageMail));

    auto *server = named(new QGroupBox(Texts::tr(GroupMailServer), page), "GroupBoxMailServer", Texts::tr(GroupMailServer));
    m_smtpHost = named(new QLineEdit(server), "JvIPAddressMail", Texts::tr(LabelSmtpHost));
    m_smtpHost->setPlaceholderText(Texts::tr(SmtpHostHint));
    m_smtpHost->setAccessibleDescription(Texts::tr(SmtpHostHint));
    m_smtpPort = named(new QLineEdit(server), "JvValidateEditSMTPPort", Texts::tr(LabelSmtpPort));
    // Stops a user from typing a port above 65535. A validator does not apply to setText(), so an
    // unsuitable stored port can still be shown; numbersInRange() catches that one.
    m_smtpPort->setValidator(new QRegularExpressionValidator(PortPattern, m_smtpPort));
    m_smtpPort->setMaxLength(5);
    m_smtpAuth = named(new QCheckBox(Texts::tr(SmtpAuthCaption), server), "CheckBoxSMTPAuth", Texts::tr(SmtpAuthCaption));
    m_mailUser = named(new QLineEdit(server), "EditMailUser", Texts::tr(LabelMailUser));
    m_mailPassword = named(new QLineEdit(server), "EditMailPassword", Texts::tr(LabelMailPassword));
    m_mailPassword->setEchoMode(QLineEdit::Password);
    m_mailPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // User and password count only with authentication.
    auto followAuth = [this](bool on) {
        // The label of a field is found by its object name with "Label" added, such as
        // EditMailUserLabel, so it greys out together with the field. Renaming either of them
        // breaks the link silently, since a label that is not found is just skipped.
        for (QWidget *w : {static_cast<QWidget *>(m_mailUser), static_cast<QWidget *>(m_mailPassword)}) {
            w->setEnabled(on);
            if (QWidget *label = w->parentWidget()->findChild<QLabel *>(w->objectName() + QStringLiteral("Label")))
                label->setEnabled(on);
        }
    };
    connect(m_smtpAuth, &QCheckBox::toggled, this, followAuth);
    auto *serverForm = new QFormLayout(server);
    serverForm->addRow(buddyLabel(Texts::tr(LabelSmtpHost), m_smtpHost, server), m_smtpHost);
    serverForm->addRow(buddyLabel(Texts::tr(LabelSmtpPort), m_smtpPort, server), m_smtpPort);
    serverForm->addRow(m_smtpAuth);
    serverForm->addRow(buddyLabel(Texts::tr(LabelMailUser), m_mailUser, server), m_mailUser);
    serverForm->addRow(buddyLabel(Texts::tr(LabelMailPassword), m_mailPassword, server), m_mailPassword);
    // `toggled` is emitted only on a change, and the box starts unticked, so loading a setting
    // without authentication would leave both fields enabled. The call comes after the form rows
    // because the labels it looks for are created there.
    followAuth(false);

    auto *header = named(new QGroupBox(Texts::tr(GroupMailHeader), page), "GroupBoxMailHeader", Texts::tr(GroupMailHeader));
    m_mailFrom = named(new QLineEdit(header), "EditMailFrom", Texts::tr(LabelMailFrom));
    m_mailSubject = named(new QLineEdit(header), "EditMailSubject", Texts::tr(LabelMailSubject));
    m_operatorMail = named(new QLineEdit(header), "EditOperatorMail", Texts::tr(LabelOperatorMail));
    auto *headerForm = new QFormLayout(header);
    headerForm->addRow(buddyLabel(Texts::tr(LabelMailFrom), m_mailFrom, header), m_mailFrom);
    headerForm->addRow(buddyLabel(Texts::tr(LabelMailSubject), m_mailSubject, header), m_mailSubject);
    headerForm->addRow(buddyLabel(Texts::tr(LabelOperatorMail), m_operatorMail, header), m_operatorMail);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(server);
    layout->addWidget(header);
    layout->addStretch(1);
    return page;
}

// Builds the one menu that the arrow buttons share. Its actions read m_menuTarget when they are
// triggered, not when they are connected, so the same action serves each of the targets.
void TFormSetting::buildMessageMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenuMessage"));
    m_menu->setTitle(Texts::tr(AddMenuName));
    m_menu->setAccessibleName(Texts::tr(AddMenuName));
    QAction *file = m_menu->addAction(Texts::tr(MenuWaveFile));
    file->setObjectName(QStringLiteral("MenuItemWaveFile"));
    connect(file, &QAction::triggered, this, [this] { addFiles(m_menuTarget); });
    // Number 0 is the custom message and 1 to 4 are the registered ones. Each action adds the
    // number behind a dollar sign, so the entry for registered message 3 adds "$3".
    for (int number = 0; number <= 4; ++number) {
        QAction *entry = m_menu->addAction(number == 0 ? Texts::tr(MenuCustom) : Texts::tr(MenuRegisted).arg(number));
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
        // A group has at most three digits, so the conversion cannot fail. It reads them as
        // decimal even with a leading zero: 010 is ten, not eight.
        const int part = m.captured(i).toInt();
        if (part > 255)
            return text;
        parts << QString::number(part);
    }
    return parts.join(u'.');
}

// Loads the fields from m_prop and records what was shown, so that writeBack() can tell an edited
// field from an untouched one. The call interval is stored in seconds and shown in rounded
// minutes: 90 seconds appear as 2.
void TFormSetting::fill()
{
    const TJobProp &p = m_prop;
    // A stored value outside a field's range is shown as it is, to be put
    // right before "設定"; one left as shown stays exactly as stored.
    m_numbers.show(m_callInterval, Texts::tr(LabelCallInterval), qRound64(p.CallInterval / 60.0));
    m_numbers.show(m_offHookTimeOut, Texts::tr(LabelOffHookTimeOut), p.OffHookTimeOut);
    m_numbers.show(m_elapsedLimit, Texts::tr(LabelElapsedLimit), p.ElapsedLimit);
    m_numbers.show(m_maxCallMinutes, Texts::tr(LabelMaxCallMinutes), p.MaxCallMinutes);

    // A stored language shows as the language it gives the program ("JA"
    // as 日本語, one it does not know as the system's); left as shown, the
    // stored value stays as it is.
    const auto language = Languages::parse(p.Language);
    // Remembered so that writeBack() can compare positions instead of codes. Index 0, the system's
    // language, stands in for a stored value that cannot be parsed.
    m_shownLanguage = language ? m_language->findData(Languages::code(*language)) : 0;
    m_language->setCurrentIndex(m_shownLanguage);

    // The SIP line is named after its account, whichever name it was stored under.
    m_device = LineNames::isSip(p.Device) && m_services.sipDeviceName ? sipDeviceName() : p.Device;
    m_deviceEdit->setText(deviceLabel(m_device));

    m_shownHost = hostText(p.SMTPHost);
    m_smtpHost->setText(m_shownHost);
    // Kept as text, like the host, so that writeBack() can see whether the field was edited.
    m_shownPort = QString::number(p.SMTPPort);
    m_smtpPort->setText(m_shownPort);
    // If this ticks the box, the toggled signal enables the user and password fields.
    m_smtpAuth->setChecked(p.SMTPAuth);
    m_mailUser->setText(p.SMTPUser);
    m_mailPassword->setText(p.SMTPPassword);
    m_mailFrom->setText(p.MailFrom);
    m_mailSubject->setText(p.MailSubject);
    m_operatorMail->setText(p.OperatorMailAddress);

    setEntries(m_readyList, p.WaveMessages.ReadyMessage);
    setEntries(m_mainList, p.WaveMessages.MainMessage);
    setEntries(m_stoppedList, p.WaveMessages.StoppedMessage);

    m_useSapi->setChecked(p.UseSAPI);
    fillVoices();
    // Needed although ticking the box above triggers it as well: at that moment the list had no
    // voices to choose from.
    chooseFirstVoiceWhenNone();

    // Fills the stored list up to four entries, in m_prop itself, so that the loops here and in
    // writeBack() can use the indexes 0 to 3. A list of two gets two empty entries; entries beyond
    // the fourth are left alone.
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

// Offers the voices the speech engine reports as suited to the telephone and selects the stored
// one. m_voicesKnown records whether the engine could be asked at all, which decides later whether
// writeBack() may replace the stored voice.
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
            // Set only after the whole list has been read, so an engine that throws halfway counts
            // as unknown.
            m_voicesKnown = true;
        } catch (const std::exception &) {
            // Drops the voices read before the failure; the list is either complete or empty.
            voices.clear();
        }
    }
    m_voices->addItems(voices);
    // findText() gives -1 for a voice that is not in the list, which leaves the box without a
    // selection instead of showing another voice as the stored one.
    m_voices->setCurrentIndex(m_voices->findText(m_prop.SpeechVoice, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (voices.isEmpty()) {
        m_voices->setEnabled(false);
        // Two reasons lead to an empty list: the engine answered but has no voice for the
        // telephone, or there is no engine or it failed.
        m_voiceNote->setText(m_voicesKnown ? Texts::tr(NoPhoneVoice) : Texts::tr(NoSpeechEngine));
        m_voiceNote->show();
        m_voices->setAccessibleDescription(m_voiceNote->text());
    }
}

// Leaves an existing choice alone and does nothing while the list is empty, so it can be called at
// any time, from the tick box as well as from fill().
void TFormSetting::chooseFirstVoiceWhenNone()
{
    // Speech on without a voice would speak with none: the first telephone voice it is.
    if (m_useSapi->isChecked() && m_voices->currentIndex() < 0 && m_voices->count() > 0)
        m_voices->setCurrentIndex(0);
}

// Runs when "設定" is pressed. If a check fails, QDialog::accept() is not reached: the dialog stays
// open, accepted is not emitted and writeBack() does not run. The texts are checked only once the
// numbers are in order.
void TFormSetting::accept()
{
    if (numbersInRange() && textsKept())
        QDialog::accept();
}

// Checks the number fields that fill() registered with m_numbers, then the port, which is a text
// field and needs its own check.
bool TFormSetting::numbersInRange()
{
    if (!m_numbers.inRange(this))
        return false;
    bool isNumber = true;
    // An empty field counts as 0, as in writeBack(). The text is read as 64 bits so that the
    // limits can be compared before the value is narrowed to an int.
    const qint64 port = m_smtpPort->text().isEmpty() ? 0 : m_smtpPort->text().toLongLong(&isNumber);
    // Catches what the validator did not see: a stored port of 70000 is put into the field by
    // fill() and is refused here until it is corrected.
    if (!isNumber || port < 0 || port > MaxPort) {
        FieldCheck::focusField(m_smtpPort);
        MessageBox::warning(this, FieldCheck::outOfRangeText(Texts::tr(LabelSmtpPort), port, 0, MaxPort));
        return false;
    }
    return true;
}

// Passes each text with its field and its label to the shared check. The entries of a list are
// joined with line breaks, so each list is checked as one text.
bool TFormSetting::textsKept()
{
    // The settings file holds CP932; the passwords are sealed apart and hold anything.
    return FieldCheck::textsKept(this, {
        {m_registered[0], Texts::tr(LabelRegisted).arg(1), m_registered[0]->text()},
        {m_registered[1], Texts::tr(LabelRegisted).arg(2), m_registered[1]->text()},
        {m_registered[2], Texts::tr(LabelRegisted).arg(3), m_registered[2]->text()},
        {m_registered[3], Texts::tr(LabelRegisted).arg(4), m_registered[3]->text()},
        {m_readyList, Texts::tr(GroupReady), entriesOf(m_readyList).join(u'\n')},
        {m_mainList, Texts::tr(GroupMain), entriesOf(m_mainList).join(u'\n')},
        {m_stoppedList, Texts::tr(GroupStopped), entriesOf(m_stoppedList).join(u'\n')},
        {m_canceledMsg, Texts::tr(LabelCanceled), m_canceledMsg->text()},
        {m_timeoverMsg, Texts::tr(LabelTimeover), m_timeoverMsg->text()},
        {m_onHookMsg, Texts::tr(LabelOnHook), m_onHookMsg->text()},
        {m_smtpHost, Texts::tr(LabelSmtpHost), m_smtpHost->text()},
        {m_mailUser, Texts::tr(LabelMailUser), m_mailUser->text()},
        {m_mailFrom, Texts::tr(LabelMailFrom), m_mailFrom->text()},
        {m_mailSubject, Texts::tr(LabelMailSubject), m_mailSubject->text()},
        {m_operatorMail, Texts::tr(LabelOperatorMail), m_operatorMail->text()},
    });
}

// Moves the fields into m_prop after accept() has passed its checks, so the conversions here can
// count on valid numbers. Values that are shown in another form than they are stored are written
// only if the field was changed.
void TFormSetting::writeBack()
{
    m_httpPage->writeBack(m_prop);
    // For the interval this matters most: a stored 90 seconds, shown as 2 minutes, stays 90 when
    // untouched, while changing the field to 3 stores 180.
    TJobProp &p = m_prop;
    // A number left as it was shown keeps the stored value exactly (seconds
    // that show as rounded minutes included).
    if (m_numbers.changed(m_callInterval))
        p.CallInterval = m_callInterval->value() * 60;
    if (m_numbers.changed(m_offHookTimeOut))
        p.OffHookTimeOut = m_offHookTimeOut->value();
    if (m_numbers.changed(m_elapsedLimit))
        p.ElapsedLimit = m_elapsedLimit->value();
    if (m_numbers.changed(m_maxCallMinutes))
        p.MaxCallMinutes = m_maxCallMinutes->value();

    // Compares the position, not the code, so a stored "JA" that showed as 日本語 is not rewritten as
    // long as the choice stays.
    if (m_language->currentIndex() != m_shownLanguage)
        p.Language = m_language->currentData().toString();

    p.Device = m_device;

    p.UseSAPI = m_useSapi->isChecked();
    // Without a speech engine nothing can be known of the voices: the stored one stays.
    if (m_voicesKnown)
        p.SpeechVoice = m_voices->currentIndex() >= 0 ? m_voices->currentText() : QString();

    // An edited host is stored in the tidied form of hostText(), even though the field may still
    // show what was typed.
    if (m_smtpHost->text() != m_shownHost)
        p.SMTPHost = hostText(m_smtpHost->text());
    // An empty field stores 0. numbersInRange() has already limited the number to 65535, so
    // toInt() cannot overflow.
    if (m_smtpPort->text() != m_shownPort)
        p.SMTPPort = m_smtpPort->text().isEmpty() ? 0 : m_smtpPort->text().toInt();
    p.SMTPAuth = m_smtpAuth->isChecked();
    p.SMTPUser = m_mailUser->text();
    p.SMTPPassword = m_mailPassword->text();
    p.MailFrom = m_mailFrom->text();
    p.MailSubject = m_mailSubject->text();
    // Spaces around the address, easily pasted along, are dropped here; the other mail texts are
    // stored as typed.
    p.OperatorMailAddress = m_operatorMail->text().trimmed();

    p.WaveMessages.ReadyMessage = entriesOf(m_readyList);
    p.WaveMessages.MainMessage = entriesOf(m_mainList);
    p.WaveMessages.StoppedMessage = entriesOf(m_stoppedList);

    // Assigns by index, which needs the four entries that fill() made sure of.
    for (int i = 0; i < 4; ++i)
        p.WaveMessages.RegistedMessage[i] = m_registered[i]->text();

    p.CanceledMessage = m_canceledMsg->text();
    p.TimeoverMessage = m_timeoverMsg->text();
    p.OnHookMessage = m_onHookMsg->text();
}

// ---- line device -----------------------------------------------------------

QString TFormSetting::sipDeviceName() const
{
    // The name is worked out from the account now in m_prop, so it changes once the account dialog
    // has written there. Without the service the name is empty, which the callers take as "no SIP
    // line".
    return m_services.sipDeviceName ? m_services.sipDeviceName(m_prop) : QString();
}

// Lists what the chooser offers, the SIP line first and then the simulated one. A line without a
// name is left out, so the list can be empty.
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
    // The choice arrives in the continuation. Cancelling leaves m_device as it was, and a
    // confirmed name reaches m_prop only through writeBack().
    ChooseDevice(this, deviceNames(), m_device, [this](bool confirmed, const QString &name) {
        if (!confirmed)
            return;
        m_device = name;
        m_deviceEdit->setText(deviceLabel(name));
    });
}

// Opens what fits the chosen device: the account dialog for a SIP line, an explanation for the
// simulated line, and otherwise a warning that no device is chosen or that the named one does not
// exist.
void TFormSetting::configureDevice()
{
    const QString sip = sipDeviceName();
    if (!sip.isEmpty() && LineNames::isSip(m_device)) {
        auto *dialog = new TFormSipAccount(m_prop, m_services.registrationTest, this);
        // Nobody else deletes this dialog. The attribute deletes it through the event loop after
        // closing, so the accepted handler below can still read from it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            // Has to come before sipDeviceName(), which builds the name from m_prop; the other way
            // round the selection would keep the old account's name.
            dialog->writeTo(m_prop);
            // The SIP line is named after its account: the selection follows the new name.
            m_device = sipDeviceName();
            m_deviceEdit->setText(deviceLabel(m_device));
        });
        // open() returns at once and blocks only this window, so the result is handled in the
        // connected lambda and not after this line.
        dialog->open();
        return;
    }
    // The test for an empty name is needed because two empty strings are equal: with no simulated
    // line and no device chosen, the explanation would appear instead of the warning.
    if (!m_services.simulatedDeviceName.isEmpty() && m_device == m_services.simulatedDeviceName) {
        MessageBox::information(this, Texts::tr(SimulatedCaption), Texts::tr(SimulatedText));
        return;
    }
    MessageBox::warning(this, m_device.isEmpty() ? Texts::tr(NoDeviceChosen) : Texts::tr(NoSuchDevice).arg(m_device));
}

// ---- message entries -----------------------------------------------------

QListWidget *TFormSetting::listFor(Target target) const
{
    // Gives the list of a target, or null for the system messages; addEntries() takes null as the
    // sign to look for a text field instead.
    switch (target) {
    case TargetReady: return m_readyList;
    case TargetMain: return m_mainList;
    case TargetStopped: return m_stoppedList;
    default: return nullptr;
    }
}

// The counterpart of listFor() for the three system messages; the list targets give null here.
QLineEdit *TFormSetting::textFor(Target target) const
{
    switch (target) {
    case TargetCanceled: return m_canceledMsg;
    case TargetTimeover: return m_timeoverMsg;
    case TargetOnHook: return m_onHookMsg;
    default: return nullptr;
    }
}

// Lets the user choose files for the target. The target is copied into the continuation, because
// m_menuTarget may have changed by the time the chooser is done.
void TFormSetting::addFiles(Target target)
{
    FileDialog::getOpenFileNames(this, Texts::tr(FileDialogTitle), Texts::tr(FileDialogFilter),
                                 [self = QPointer<TFormSetting>(this), target](const QStringList &files) {
                                     // The chooser can finish after the settings dialog has been
                                     // destroyed; the QPointer is null then and the files are
                                     // dropped.
                                     if (self)
                                         self->addEntries(target, FieldCheck::filesKept(self, files));
                                 });
}

// The common end of the file chooser and the message menu. An empty list of entries changes
// nothing, so a text field is not cleared by it.
void TFormSetting::addEntries(Target target, const QStringList &entries)
{
    if (entries.isEmpty())
        return;
    // A list takes all entries at its end, while a text field holds one message and is replaced by
    // the first: choosing a.wav and b.wav adds both to a list, but puts only a.wav into a field.
    if (QListWidget *list = listFor(target))
        list->addItems(entries);
    else if (QLineEdit *text = textFor(target))
        text->setText(entries.first());
}
