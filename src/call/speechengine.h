#pragma once

#include "error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class AudioSink;

/** An error of the speech engine, with its code. */
class ESapiError : public QuorlinError
{
public:
    ESapiError(const QString &message, int code) : QuorlinError(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

/** The current voice is not made for the telephone ("SAPI Engine is not phone optimized", -1). */
class ESapiPhoneError : public ESapiError
{
public:
    using ESapiError::ESapiError;
};

/**
 * A text-to-speech engine. Speak returns at once; Speaking is true from the
 * start of the audio until it ends or is stopped. Everything runs on the
 * user-interface thread. Backends: espeak-ng and the simulated engine.
 */
class SpeechEngine : public QObject
{
    Q_OBJECT
public:
    explicit SpeechEngine(QObject *parent = nullptr) : QObject(parent) {}
    ~SpeechEngine() override = default;

    virtual int VoiceCount() const = 0;
    /** Name of voice `index`; ESapiError "Invalid speech engine" outside the voices. */
    virtual QString VoiceName(int index) const = 0;
    virtual int CurrentVoice() const = 0;
    /** Selects a voice for all later speech; the same index does nothing. */
    virtual void SetCurrentVoice(int index) = 0;
    /** True when voice `index` is made for telephone audio. */
    virtual bool IsPhoneOptimized(int index) const = 0;
    /** Language tags of voice `index`, most preferred first ("ja"); empty when the engine does not say. */
    virtual QStringList VoiceLanguages(int index) const
    {
        Q_UNUSED(index);
        return {};
    }

    /**
     * The first voice made for the telephone, in voice order. With a
     * `language` ("ja", or with a region "en-US" / "en_US"), the first such
     * voice that speaks it: one for that region first, else one for the
     * language. -1 when there is none.
     */
    int firstPhoneVoice(const QString &language = QString()) const
    {
        auto normal = [](const QString &tag) { return tag.toLower().replace(u'_', u'-'); };
        const QString wanted = normal(language);
        const QString primary = wanted.section(u'-', 0, 0);
        int sameLanguage = -1;
        for (int i = 0; i < VoiceCount(); ++i) {
            if (!IsPhoneOptimized(i))
                continue;
            if (wanted.isEmpty())
                return i;
            for (const QString &tag : VoiceLanguages(i)) {
                const QString t = normal(tag);
                if (t == wanted)
                    return i;
                if (sameLanguage < 0 && t.section(u'-', 0, 0) == primary)
                    sameLanguage = i;
            }
        }
        return sameLanguage;
    }

    /** Starts speaking; an empty text does nothing. ESapiError "No speech synthesis engines are installed" without voices. */
    virtual void Speak(const QString &text) = 0;
    /** Stops at once, discarding the audio still to come, and clears Speaking. */
    virtual void StopSpeaking() = 0;
    virtual bool Speaking() const = 0;

    /** Sends later speech to output `id`: 0 is the local default output, other ids come from the line device. */
    virtual void SetAudioOutput(int id) = 0;

    /** How the engine finds the sink of an output id (set by the program's wiring). */
    void setSinkResolver(std::function<AudioSink *(int)> resolver) { m_sinkResolver = std::move(resolver); }

signals:
    void speakStarted();
    void speakStopped();

protected:
    AudioSink *sinkFor(int id) const { return m_sinkResolver ? m_sinkResolver(id) : nullptr; }

private:
    std::function<AudioSink *(int)> m_sinkResolver;
};
