#pragma once

#include "speechengine.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class QProcess;
struct EspeakVoice;
struct SynthTask;

/**
 * The speech engine on espeak-ng. Text is synthesized on the espeak worker
 * thread into a WAV file under `<data>/tmp/` and handed to the audio sink of
 * the current output; `Speaking` is timed from the audio's length.
 *
 * Each part of a text is read in its own language, whatever voice is chosen:
 * runs of Japanese by the Japanese voice (through MeCab into kana first,
 * because espeak-ng cannot read kanji), runs of Latin letters by an English
 * voice, each by the chosen voice where it speaks that language; digits go
 * with the run they stand in (see KanaConverter::splitRuns).
 *
 * Phone-optimised voices are those that speak Japanese or English, the
 * languages of this program's messages, or the language of the system locale. Speech sent into a
 * call is always 8 kHz mono 16-bit PCM, the telephone's own format.
 */
class EspeakSpeech : public SpeechEngine
{
    Q_OBJECT
public:
    /** Rate of the audio handed to a call's sink. */
    static constexpr int LineSampleRate = 8000;
    /** Added to the audio's length before `Speaking` ends, for the sink's start-up. */
    static constexpr int PlaybackMarginMs = 100;

    /** `dataDir` is the program's data folder; speech audio is written below its `tmp/`. */
    explicit EspeakSpeech(const QString &dataDir, QObject *parent = nullptr);
    ~EspeakSpeech() override;

    int VoiceCount() const override;
    QString VoiceName(int index) const override;
    int CurrentVoice() const override;
    void SetCurrentVoice(int index) override;
    /** See the class comment; false for an index outside the voices. */
    bool IsPhoneOptimized(int index) const override;

    /**
     * Starts speaking `text` and returns at once; `Speaking` is true from now
     * on. Speech still going on is stopped first. Raises ESapiError without
     * voices, or when the temporary audio file cannot be created.
     */
    void Speak(const QString &text) override;
    void StopSpeaking() override;
    bool Speaking() const override { return m_speaking; }

    /**
     * A non-zero id sends later speech to that output's sink (the call). 0 is
     * the local output: the sink the resolver gives for 0, else a local sound
     * player (pw-play, paplay or aplay) when one is installed, else the audio
     * is discarded. `Speaking` is timed the same in every case.
     */
    void SetAudioOutput(int id) override;
    int AudioOutput() const { return m_output; }

    /** Language tags of voice `index`, most preferred first ("ja"); ESapiError outside the voices. */
    QStringList VoiceLanguages(int index) const override;

private:
    struct Mailbox;

    const EspeakVoice &voice(int index) const;
    /** The voice for `language` (its own first, else the first that speaks it), else `fallback`. */
    QString voiceFor(const QString &language, const QString &fallback) const;
    void synthesisDone(const std::shared_ptr<SynthTask> &task);
    void deliver(const QString &wavFile);
    void finish();
    void release();

    const std::vector<EspeakVoice> &m_voices;
    QString m_tmpDir;
    QString m_localPlayer;
    int m_current = -1;
    int m_output = 0;

    bool m_speaking = false;
    bool m_started = false;             // the audio reached its output
    int m_playingOutput = 0;            // output the current audio went to
    QString m_text;
    std::shared_ptr<SynthTask> m_task;  // the speech in progress
    std::shared_ptr<Mailbox> m_mailbox;
    QTimer m_endTimer;
    QPointer<QProcess> m_player;
    bool m_discardLogged = false;
};
