#pragma once

#include "speechengine.h"

#include <QStringList>

/**
 * A simulated text-to-speech engine: speaks for a time proportional to the
 * text and delivers the text to the audio sink of its output, so that a
 * simulated callee records what it heard. It offers one voice made for the
 * telephone and one that is not.
 */
class SimSpeech : public SpeechEngine
{
    Q_OBJECT
public:
    static constexpr const char *PhoneVoiceName = "Simulated phone voice";
    static constexpr const char *DesktopVoiceName = "Simulated desktop voice";
    /** Speaking time per character, in simulated milliseconds. */
    static constexpr int MillisecondsPerCharacter = 80;

    explicit SimSpeech(QObject *parent = nullptr);
    ~SimSpeech() override;

    /** Simulated seconds last `scale` real seconds; starts from simTimeScaleFromEnvironment(). */
    void setTimeScale(double scale) { m_timeScale = scale > 0 ? scale : 1.0; }
    /** Without voices, Speak fails as an engine that is not installed does. */
    void setVoicesInstalled(bool installed);

    /** Every text spoken since creation, oldest first. */
    const QStringList &spoken() const { return m_spoken; }
    /** The output that later speech goes to. */
    int audioOutput() const { return m_output; }

    int VoiceCount() const override;
    QString VoiceName(int index) const override;
    int CurrentVoice() const override { return m_current; }
    void SetCurrentVoice(int index) override;
    bool IsPhoneOptimized(int index) const override;
    void Speak(const QString &text) override;
    void StopSpeaking() override;
    bool Speaking() const override { return m_speaking; }
    void SetAudioOutput(int id) override { m_output = id; }

private:
    void finish(bool cut);

    QStringList m_voices;
    int m_current = 0;
    int m_output = 0;
    int m_speakingOutput = 0;
    bool m_speaking = false;
    double m_timeScale = 1.0;
    quint64 m_generation = 0;
    QStringList m_spoken;
};
