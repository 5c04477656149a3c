/*
 * Simulates speech with a timer instead of sound: Speak hands the text to the sink of the current
 * output and starts a single-shot timer for its length. New text first cuts off the old, so
 * speeches never overlap. Timer and StopSpeaking both end in finish, which informs the sink and
 * emits speakStopped.
 */
#include "simspeech.h"
#include "simline.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
const char *const TextNoEngine = QT_TRANSLATE_NOOP("SimSpeech", "No speech synthesis engines are installed");
const char *const TextInvalidVoice = QT_TRANSLATE_NOOP("SimSpeech", "Invalid speech engine");

constexpr int NoEngineCode = -1;
} // namespace

SimSpeech::SimSpeech(QObject *parent)
    : SpeechEngine(parent), m_timeScale(simTimeScaleFromEnvironment())
{
    setVoicesInstalled(true);
}

SimSpeech::~SimSpeech() = default;

void SimSpeech::setVoicesInstalled(bool installed)
{
    m_voices.clear();
    if (installed)
        m_voices = {QString::fromLatin1(PhoneVoiceName), QString::fromLatin1(DesktopVoiceName)};
    m_current = 0;
}

int SimSpeech::VoiceCount() const
{
    return int(m_voices.size());
}

QString SimSpeech::VoiceName(int index) const
{
    if (index < 0 || index >= m_voices.size())
        throw ESapiError(SimSpeech::tr(TextInvalidVoice), NoEngineCode);
    return m_voices.at(index);
}

void SimSpeech::SetCurrentVoice(int index)
{
    // Index 0 returns here even without voices, because m_current is then 0.
    if (index == m_current)
        return;
    VoiceName(index); // raises for an index outside the voices
    m_current = index;
}

bool SimSpeech::IsPhoneOptimized(int index) const
{
    return index >= 0 && index < m_voices.size() && m_voices.at(index) == QLatin1String(PhoneVoiceName);
}

void SimSpeech::Speak(const QString &text)
{
    // Empty text leaves a running speech alone and raises nothing, even without voices.
    if (text.isEmpty())
        return;
    if (m_voices.isEmpty())
        throw ESapiError(SimSpeech::tr(TextNoEngine), NoEngineCode);
    StopSpeaking();
    m_speaking = true;
    // SetAudioOutput may change m_output meanwhile; finish needs the output that got the text.
    m_speakingOutput = m_output;
    m_spoken.append(text);
    if (AudioSink *sink = sinkFor(m_output))
        sink->startSpeech(text, QString());
    emit speakStarted();
    const quint64 gen = ++m_generation;
    // Ten characters at scale 0.5 take 10 * 80 * 0.5 = 400 ms.
    const int ms = qRound(text.size() * MillisecondsPerCharacter * m_timeScale);
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, gen] {
        if (gen == m_generation)
            finish(false);
    });
}

void SimSpeech::StopSpeaking()
{
    if (m_speaking)
        finish(true);
}

void SimSpeech::finish(bool cut)
{
    // Outdates the pending timer, which could otherwise end a later speech early.
    ++m_generation;
    m_speaking = false;
    // The sink is looked up again: the call it belonged to may be gone.
    if (AudioSink *sink = sinkFor(m_speakingOutput)) {
        auto *simSink = dynamic_cast<SimSink *>(sink);
        if (cut)
            sink->stopSpeech();
        else if (simSink)
            simSink->speechEnded();
    }
    emit speakStopped();
}
