#include "firstrunsettings.h"

#include "job.h"
#include "speechengine.h"

namespace {

struct Texts
{
    const char *ready;
    const char *howToStop;
    const char *stopped;
};

const Texts Japanese = {
    "こちらはクオリンの自動音声です。お知らせをお聞きになるには、１を押してください。",
    "この呼び出しを止めるには、９を押してから、シャープを押してください。",
    "呼び出しを停止しました。ありがとうございました。",
};
// Keys are written as words in English: where no English voice is made for
// the telephone, the Japanese voice reads the Latin words in English but
// would read a digit in Japanese.
const Texts English = {
    "This is an automated call from Quorlin. To hear the message, press one.",
    "To stop these calls, press nine, then the hash key.",
    "The calls have been stopped. Thank you.",
};

} // namespace

namespace FirstRunSettings {

QString messageLanguage(const QLocale &locale)
{
    return locale.language() == QLocale::Japanese ? QStringLiteral("ja") : QStringLiteral("en");
}

void apply(TJobProp &config, const SpeechEngine &speech, const QLocale &locale)
{
    const QString language = messageLanguage(locale);
    const Texts &texts = language == u"ja" ? Japanese : English;

    config.UseSAPI = true;
    const QString region = locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
    int voice = speech.firstPhoneVoice(region.isEmpty() ? language : language + u'-' + region);
    if (voice < 0)
        voice = speech.firstPhoneVoice(QStringLiteral("ja"));
    if (voice < 0)
        voice = speech.firstPhoneVoice();
    config.SpeechVoice = voice >= 0 ? speech.VoiceName(voice) : QString();

    TWaveMessages &m = config.WaveMessages;
    m.RegistedMessage = {QString::fromUtf8(texts.ready), QString::fromUtf8(texts.howToStop),
                         QString::fromUtf8(texts.stopped)};
    m.ReadyMessage = {QStringLiteral("$1")};
    m.MainMessage = {QStringLiteral("$0"), QStringLiteral("$2")};
    m.StoppedMessage = {QStringLiteral("$3")};
}

} // namespace FirstRunSettings
