#include "shots.h"
#include "shotlanguage.h"

#include "devicechooser.h"
#include "job.h"
#include "settingsdialog.h"
#include "simline.h"
#include "simspeech.h"
#include "sipaccountdialog.h"
#include "sipprobe.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <iterator>

namespace {

TJobProp sampleSettings()
{
    TJobProp p = TJobProp::ConfigDefaults();
    // Spells out the same user and server as SIPUser and SIPServer below, so change the three
    // together.
    p.Device = QStringLiteral("SIP: alice@pbx.example.org");
    p.UseSAPI = true;
    p.SpeechVoice = QString::fromLatin1(SimSpeech::PhoneVoiceName);
    p.SMTPHost = QStringLiteral("mail.example.org");
    p.SMTPPort = 587;
    p.SMTPAuth = true;
    p.SMTPUser = QStringLiteral("notice");
    p.SMTPPassword = QStringLiteral("password");
    p.MailFrom = QStringLiteral("caller@example.org");
    p.MailSubject = sample("呼び出し結果のお知らせ", "Results of the call-out");
    p.WaveMessages.ReadyMessage = {QStringLiteral("/srv/quorlin/ready.wav"), QStringLiteral("$1")};
    p.WaveMessages.MainMessage = {QStringLiteral("$0"), QStringLiteral("/srv/quorlin/main.wav")};
    p.WaveMessages.StoppedMessage = {QStringLiteral("$2")};
    p.WaveMessages.RegistedMessage = {sample("1 を押してください", "Please press 1"), sample("停止しました", "Stopped"),
                                      sample("これは訓練です", "This is a drill"), QString()};
    p.CanceledMessage = QStringLiteral("$3");
    p.TimeoverMessage = QStringLiteral("/srv/quorlin/timeover.wav");
    p.OnHookMessage = QStringLiteral("$4");
    p.SIPServer = QStringLiteral("pbx.example.org");
    p.SIPUser = QStringLiteral("alice");
    p.SIPPassword = QStringLiteral("secret");
    p.SIPDisplayName = sample("一斉連絡", "Call-out");
    return p;
}

} // namespace

void settingsDialogShots(Shots &shots)
{
    // Declared before the dialogs, so it is destroyed after them; services holds only its address.
    SimSpeech speech;
    SettingsServices services;
    services.speech = &speech;
    services.sipDeviceName = sipDeviceNameFor;
    services.simulatedDeviceName = QString::fromLatin1(SimLine::DeviceName);
    // A sample outcome in place of a real registration.
    services.registrationTest = [](QObject *, const TJobProp &settings, auto done) {
        done(true, shown(QStringLiteral("登録できました: サーバが %1 を登録しました"))
                       .arg(settings.SIPUser + u'@' + settings.SIPServer));
    };
    const TJobProp settings = sampleSettings();

    TFormSetting dialog(settings, services);
    auto *pages = dialog.findChild<QTabWidget *>(QStringLiteral("PageControl"));
    static const char *const names[] = {"settings-1-common", "settings-2-device", "settings-3-messages",
                                        "settings-4-system-messages", "settings-5-mail", "settings-6-http-receiver"};
    // Names pair with tabs by position, so a tab inserted in the middle shifts the names after it.
    // The loop stops at the shorter of the two: a seventh tab would get no picture until a name is
    // added.
    for (int i = 0; i < pages->count() && i < int(std::size(names)); ++i) {
        pages->setCurrentIndex(i);
        shots.save(&dialog, QLatin1String(names[i]));
    }
    dialog.hide();

    TFormChooseDevice chooser({sipDeviceNameFor(settings), QString::fromLatin1(SimLine::DeviceName)}, settings.Device);
    shots.save(&chooser, QStringLiteral("settings-device-chooser"));
    chooser.hide();

    TFormSipAccount account(settings, services.registrationTest);
    account.findChild<QPushButton *>(QStringLiteral("ButtonSipTest"))->click();
    shots.save(&account, QStringLiteral("settings-sip-account"));
    account.hide();

    // "設定" on a text the settings file cannot hold: the warning names the field and the characters.
    // Each character is one the system's fonts can draw, so the picture shows it.
    TJobProp unkept = settings;
    // Index 1 is the second of the four registered texts; the other fields stay as in the earlier
    // pictures.
    unkept.WaveMessages.RegistedMessage[1] = sample("森鷗外♫テスト", "Crème brûlée ♫");
    TFormSetting refusing(unkept, services);
    refusing.show();
    // The box is looked up after accept() returns, so it must still exist then as a child of this
    // dialog.
    refusing.accept();
    if (auto *box = refusing.findChild<QMessageBox *>())
        shots.save(box, QStringLiteral("settings-text-refused"));
}
