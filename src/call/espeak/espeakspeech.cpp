#include "espeakspeech.h"

#include "espeakruntime.h"
#include "kanaconverter.h"
#include "linedevice.h"
#include "speechlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <limits>
#include <mutex>

Q_LOGGING_CATEGORY(lcSpeech, "quorlin.speech")

namespace {

// Errors of a call's speech, as the operator reads them in the job's log.
const char *const NoEngineText = QT_TRANSLATE_NOOP("EspeakSpeech", "No speech synthesis engines are installed");
const char *const InvalidEngineText = QT_TRANSLATE_NOOP("EspeakSpeech", "Invalid speech engine");
const char *const NoFolderText = QT_TRANSLATE_NOOP("EspeakSpeech", "音声のフォルダ %1 を作成できません");
const char *const NoFileText = QT_TRANSLATE_NOOP("EspeakSpeech", "%1 に音声ファイルを作成できません: %2");

constexpr int SpeechErrorCode = -1;

const char TmpFolder[] = "tmp";
const char WavTemplate[] = "speech-XXXXXX.wav";

// The languages of this program's messages: their voices always suit a call.
const char JapaneseLanguage[] = "ja";
const char EnglishLanguage[] = "en";

// Players for the local sound output, in order of preference.
const char *const LocalPlayers[] = {"pw-play", "paplay", "aplay"};

// Cuts a tag at the first hyphen or underscore, so "en-us" and "en_US" both give "en".
QString primaryLanguage(const QString &tag)
{
    return tag.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
}

bool speaksLanguage(const EspeakVoice &voice, const QString &language)
{
    for (const QString &tag : voice.languages)
        if (primaryLanguage(tag) == language)
            return true;
    return false;
}

QString findLocalPlayer()
{
    for (const char *name : LocalPlayers) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

} // namespace

// Lets the worker thread reach the engine only while the engine lives.
struct EspeakSpeech::Mailbox
{
    // Guards `engine`, which the destructor sets to null while tasks may still hold this mailbox.
    std::mutex mutex;
    EspeakSpeech *engine = nullptr;
};

EspeakSpeech::EspeakSpeech(const QString &dataDir, QObject *parent)
    : SpeechEngine(parent),
      m_voices(EspeakRuntime::instance().voices()),
      m_tmpDir(QDir(dataDir).filePath(QLatin1String(TmpFolder))),
      m_localPlayer(findLocalPlayer()),
      m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->engine = this;
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, &EspeakSpeech::finish);

    // The locale's language first, else Japanese, else any telephone voice.
    m_current = firstPhoneVoice(primaryLanguage(QLocale::system().name()));
    if (m_current < 0)
        m_current = firstPhoneVoice(QLatin1String(JapaneseLanguage));
    if (m_current < 0)
        m_current = firstPhoneVoice();
    if (m_current < 0 && !m_voices.empty())
        m_current = 0;
}

EspeakSpeech::~EspeakSpeech()
{
    {
        // Waits for a callback that is just posting its result; later callbacks find null and post
        // nothing.
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->engine = nullptr;
    }
    m_endTimer.stop();
    // Sinks are not told here: the objects behind the resolver may be gone already.
    if (m_player) {
        m_player->kill();
        m_player->waitForFinished(1000);
    }
    release();
}

int EspeakSpeech::VoiceCount() const
{
    return int(m_voices.size());
}

const EspeakVoice &EspeakSpeech::voice(int index) const
{
    if (index < 0 || index >= VoiceCount())
        throw ESapiError(EspeakSpeech::tr(InvalidEngineText), SpeechErrorCode);
    return m_voices[size_t(index)];
}

QString EspeakSpeech::VoiceName(int index) const
{
    return voice(index).name;
}

QStringList EspeakSpeech::VoiceLanguages(int index) const
{
    return voice(index).languages;
}

int EspeakSpeech::CurrentVoice() const
{
    return m_current;
}

void EspeakSpeech::SetCurrentVoice(int index)
{
    // Called only for its range check, which throws before m_current changes.
    voice(index);
    m_current = index;
}

bool EspeakSpeech::IsPhoneOptimized(int index) const
{
    // No voice at all (CurrentVoice is -1 without voices) is no telephone voice.
    if (index < 0 || index >= VoiceCount())
        return false;
    const EspeakVoice &v = m_voices[size_t(index)];
    return speaksLanguage(v, QLatin1String(JapaneseLanguage)) || speaksLanguage(v, QLatin1String(EnglishLanguage))
        || speaksLanguage(v, primaryLanguage(QLocale::system().name()));
}

QString EspeakSpeech::voiceFor(const QString &language, const QString &fallback) const
{
    // The language's own voice (its file "gmw/en") before one of a region ("en-029").
    for (const EspeakVoice &v : m_voices)
        if (v.identifier.section(QLatin1Char('/'), -1).compare(language, Qt::CaseInsensitive) == 0)
            return v.name;
    for (const EspeakVoice &v : m_voices)
        if (speaksLanguage(v, language))
            return v.name;
    return fallback;
}

void EspeakSpeech::SetAudioOutput(int id)
{
    m_output = id;
}

void EspeakSpeech::Speak(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_voices.empty())
        throw ESapiError(EspeakSpeech::tr(NoEngineText), SpeechErrorCode);
    StopSpeaking();

    // The file is created here so that a folder that cannot be written fails
    // this call instead of passing silently on the worker.
    if (!QDir().mkpath(m_tmpDir))
        throw ESapiError(EspeakSpeech::tr(NoFolderText).arg(m_tmpDir), SpeechErrorCode);
    QTemporaryFile file(QDir(m_tmpDir).filePath(QLatin1String(WavTemplate)));
    file.setAutoRemove(false);
    if (!file.open())
        throw ESapiError(EspeakSpeech::tr(NoFileText).arg(m_tmpDir, file.errorString()),
                         SpeechErrorCode);
    file.close();

    const EspeakVoice &current = voice(m_current);
    auto task = std::make_shared<SynthTask>();
    task->text = text;
    task->voiceName = current.name;
    task->wavPath = file.fileName();
    task->sampleRate = m_output != 0 ? LineSampleRate : 0;
    // Each language of the text in a voice of its own: the chosen voice for
    // its own, Japanese for kana and kanji, English for Latin letters.
    const bool currentJapanese = speaksLanguage(current, QLatin1String(JapaneseLanguage));
    task->japaneseVoice = currentJapanese ? current.name : voiceFor(QLatin1String(JapaneseLanguage), current.name);
    task->otherVoice = currentJapanese ? voiceFor(QLatin1String(EnglishLanguage), current.name) : current.name;
    task->done = [mailbox = m_mailbox, weak = std::weak_ptr<SynthTask>(task)] {
        std::shared_ptr<SynthTask> finished = weak.lock();
        std::lock_guard lock(mailbox->mutex);
        if (EspeakSpeech *engine = mailbox->engine; engine && finished)
            QMetaObject::invokeMethod(
                engine, [engine, finished] { engine->synthesisDone(finished); }, Qt::QueuedConnection);
    };

    m_task = task;
    m_text = text;
    m_playingOutput = m_output;
    m_started = false;
    m_speaking = true;
    EspeakRuntime::instance().submit(std::move(task));
    emit speakStarted();
}

void EspeakSpeech::synthesisDone(const std::shared_ptr<SynthTask> &task)
{
    if (task != m_task) {
        QFile::remove(task->wavPath);  // stopped meanwhile
        return;
    }
    // Speak() has long returned, so a failure is logged and ends the speech instead of throwing.
    // The rate check also protects the division below.
    if (!task->error.isEmpty() || task->wavRate <= 0) {
        qCCritical(lcSpeech) << "Speech could not be synthesized:" << task->error;
        finish();
        return;
    }
    if (task->frames == 0) {  // nothing audible (punctuation only)
        finish();
        return;
    }

    // Set before delivery, since StopSpeaking() tells the sink and the player only when this is
    // true.
    m_started = true;
    // Runs from the event loop: nothing may escape from here.
    try {
        deliver(task->wavPath);
    } catch (const std::exception &e) {
        qCCritical(lcSpeech) << "Speech could not be played:" << errorText(e);
    }

    // 12000 frames at 8000 Hz give 1500 ms, so the timer runs 1600 ms with the margin. It also
    // runs when delivery failed.
    const qint64 lengthMs = task->frames * 1000 / task->wavRate;
    m_endTimer.start(int(qMin<qint64>(lengthMs + PlaybackMarginMs, std::numeric_limits<int>::max())));
}

void EspeakSpeech::deliver(const QString &wavFile)
{
    // Uses the output stored by Speak(), as SetAudioOutput() may have changed m_output since.
    if (AudioSink *sink = sinkFor(m_playingOutput)) {
        sink->startSpeech(m_text, wavFile);
    } else if (m_playingOutput != 0) {
        qCWarning(lcSpeech) << "No audio sink for output" << m_playingOutput << "- speech is discarded";
    } else if (!m_localPlayer.isEmpty()) {
        if (m_player)
            m_player->kill();  // the end of the previous speech
        auto *player = new QProcess(this);
        player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player->setStandardOutputFile(QProcess::nullDevice());
        connect(player, &QProcess::finished, player, &QObject::deleteLater);
        // A process that fails to start never emits finished(), so it needs its own deleteLater();
        // other errors are left to that signal.
        connect(player, &QProcess::errorOccurred, player, [player](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            qCWarning(lcSpeech) << "The local sound player did not start:" << player->program();
            player->deleteLater();
        });
        player->start(m_localPlayer, {wavFile});
        m_player = player;
    } else if (!m_discardLogged) {
        m_discardLogged = true;
        qCInfo(lcSpeech) << "No local sound output: speech on the default output is discarded";
    }
}

void EspeakSpeech::StopSpeaking()
{
    if (!m_speaking)
        return;
    m_endTimer.stop();
    if (m_started) {
        if (AudioSink *sink = sinkFor(m_playingOutput))
            sink->stopSpeech();
        if (m_player)
            m_player->kill();
    }
    // State is cleared before the signal, so a slot connected to speakStopped may call Speak() at
    // once.
    release();
    m_speaking = false;
    emit speakStopped();
}

// Ends speech that ran out or failed. Unlike StopSpeaking() it leaves the player running; the next
// deliver() kills it if it is still there.
void EspeakSpeech::finish()
{
    m_endTimer.stop();
    release();
    m_speaking = false;
    emit speakStopped();
}

void EspeakSpeech::release()
{
    if (!m_task)
        return;
    // The worker drops a cancelled task, and a file it writes after this
    // point is removed by the worker itself.
    m_task->cancelled = true;
    // Deleted only after the cancel flag is set; the other way round, the worker could write the
    // file again unnoticed.
    QFile::remove(m_task->wavPath);
    m_task.reset();
    m_started = false;
}
