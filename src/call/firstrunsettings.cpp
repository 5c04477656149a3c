#include "firstrunsettings.h"

#include "job.h"
#include "language.h"
#include "speechengine.h"

#include <QCoreApplication>

namespace {

// The messages are written in Japanese; their English comes from the
// translation. In English the keys are written as words ("press one"), which
// every English voice reads alike.
const char *const ReadyText =
    QT_TRANSLATE_NOOP("FirstRunSettings", "こちらはクオリンの自動音声です。お知らせをお聞きになるには、１を押してください。");
const char *const HowToStopText =
    QT_TRANSLATE_NOOP("FirstRunSettings", "この呼び出しを止めるには、９を押してから、シャープを押してください。");
const char *const StoppedText = QT_TRANSLATE_NOOP("FirstRunSettings", "呼び出しを停止しました。ありがとうございました。");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(FirstRunSettings)
};

bool speaks(const QLocale &locale, Language language)
{
    return locale.language() == (language == Language::Japanese ? QLocale::Japanese : QLocale::English);
}

} // namespace

namespace FirstRunSettings {

QString messageLanguage()
{
    return Languages::code(Languages::current());
}

void apply(TJobProp &config, const SpeechEngine &speech, const QLocale &locale)
{
    const Language program = Languages::current();
    const QString language = Languages::code(program);

    config.UseSAPI = true;
    // The locale's region only where the locale speaks the messages' language:
    // a German locale says nothing about which English voice fits. Else, and
    // for a locale without a language (C, POSIX), the language's usual region
    // (en-US), rather than whichever regional voice comes first.
    const QLocale::Territory territory = speaks(locale, program) && locale.territory() != QLocale::AnyTerritory
        ? locale.territory()
        : QLocale(language).territory();
    const QString region = territory == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(territory);
    int voice = speech.firstPhoneVoice(region.isEmpty() ? language : language + u'-' + region);
    if (voice < 0)
        voice = speech.firstPhoneVoice(QStringLiteral("ja"));
    if (voice < 0)
        voice = speech.firstPhoneVoice();
    config.SpeechVoice = voice >= 0 ? speech.VoiceName(voice) : QString();

    TWaveMessages &m = config.WaveMessages;
    m.RegistedMessage = {Texts::tr(ReadyText), Texts::tr(HowToStopText), Texts::tr(StoppedText)};
    m.ReadyMessage = {QStringLiteral("$1")};
    m.MainMessage = {QStringLiteral("$0"), QStringLiteral("$2")};
    m.StoppedMessage = {QStringLiteral("$3")};
}

QString describe(const TJobProp &config, const SpeechEngine &speech)
{
    QString voice = QStringLiteral("(none made for the telephone)");
    if (!config.SpeechVoice.isEmpty()) {
        voice = config.SpeechVoice;
        for (int i = 0; i < speech.VoiceCount(); ++i) {
            if (speech.VoiceName(i) != config.SpeechVoice)
                continue;
            if (const QStringList languages = speech.VoiceLanguages(i); !languages.isEmpty())
                voice += QStringLiteral(" (%1)").arg(languages.first());
            break;
        }
    }
    return QStringLiteral("speech on with the voice %1 and the first messages in %2").arg(voice, messageLanguage());
}

} // namespace FirstRunSettings
