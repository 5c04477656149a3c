#include "espeakruntime.h"

#include "kanaconverter.h"
#include "speechlog.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

#include <espeak-ng/speak_lib.h>
#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>

#include <fcntl.h>
#include <unistd.h>

// The synthesizer's own messages ("Full dictionary is not installed for 'be'"
// at every start): chatter for the operator, so they show only on request.
Q_LOGGING_CATEGORY(lcSpeechLibrary, "quorlin.speech.library", QtCriticalMsg)

namespace {

/**
 * Takes what the synthesizer writes to the standard error while it lives and
 * hands it, line by line, to the program's log. The library has no hook of
 * its own for its messages; it prints them. Used only around the start-up,
 * while the thread that made the runtime waits for it.
 */
class LibraryOutput
{
public:
    LibraryOutput()
    {
        std::fflush(stderr);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // Room for far more than the library ever says at start-up; beyond
        // it a message is dropped instead of blocking the writer.
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        m_saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_saved < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
            if (m_saved >= 0)
                close(m_saved);
            m_saved = -1;
            close(fds[0]);
        } else {
            m_read = fds[0];
        }
        close(fds[1]);
    }

    ~LibraryOutput()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        QByteArray text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(m_read, buffer, sizeof buffer)) > 0)
            text.append(buffer, n);
        close(m_read);
        // The program's own log lines ("<4>quorlin.sip: …") that another thread
        // wrote meanwhile go out as they were; the rest is the synthesizer's.
        static const QRegularExpression programLine(QStringLiteral("^(<[0-7]>)?[A-Za-z][\\w.-]*: "));
        for (const QByteArray &line : text.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QString lineText = QString::fromLocal8Bit(line);
            if (programLine.match(lineText).hasMatch()) {
                const QByteArray whole = line + '\n';
                (void)!write(STDERR_FILENO, whole.constData(), size_t(whole.size()));
            } else {
                qCWarning(lcSpeechLibrary).noquote() << lineText.trimmed();
            }
        }
    }

    LibraryOutput(const LibraryOutput &) = delete;
    LibraryOutput &operator=(const LibraryOutput &) = delete;

private:
    int m_saved = -1;
    int m_read = -1;
};

// Longest audio one text may give. A runaway text ends here instead of
// filling memory (about 80 MB of samples at the synthesizer's rate).
constexpr int MaxSpeechSeconds = 30 * 60;

// MBROLA voices need data that is installed separately and are never listed.
const char MbrolaPrefix[] = "mb/";

// Collects the samples of the text being synthesized. Only the worker thread
// calls the synthesizer, so one collector serves the whole process.
struct Collector
{
    std::vector<short> samples;
    size_t limit = 0;
    const std::atomic_bool *cancelled = nullptr;
    bool truncated = false;
};
Collector *s_collector = nullptr;

int collectSamples(short *wav, int count, espeak_EVENT *)
{
    Collector *c = s_collector;
    if (!c || c->cancelled->load())
        return 1;  // stops synthesis at once
    if (wav && count > 0) {
        if (c->samples.size() + size_t(count) > c->limit) {
            c->truncated = true;
            return 1;
        }
        c->samples.insert(c->samples.end(), wav, wav + count);
    }
    return 0;
}

QStringList voiceLanguages(const char *languages)
{
    // A sequence of (priority byte, NUL-terminated tag), ended by a zero byte.
    QStringList tags;
    for (const char *p = languages; p && *p; p += std::strlen(p + 1) + 2)
        tags << QString::fromLatin1(p + 1);
    return tags;
}

std::vector<short> resample(const std::vector<short> &in, int fromRate, int toRate, QString *error)
{
    const size_t outLength = size_t(std::ceil(double(in.size()) * toRate / fromRate));
    std::vector<short> out(outLength);
    if (in.empty())
        return {};
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    if (const soxr_error_t e = soxr_oneshot(fromRate, toRate, 1, in.data(), in.size(), nullptr, out.data(),
                                            out.size(), &done, &io, &quality, nullptr)) {
        *error = QStringLiteral("Resampling the speech failed: %1").arg(QString::fromUtf8(e));
        return {};
    }
    out.resize(done);
    return out;
}

QString writeWav(const QString &path, const std::vector<short> &samples, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return QStringLiteral("Cannot write the speech audio to %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr)));
    const sf_count_t written = sf_write_short(file, samples.data(), sf_count_t(samples.size()));
    QString error;
    if (written != sf_count_t(samples.size()))
        error = QStringLiteral("Cannot write the speech audio to %1: %2").arg(path, QString::fromUtf8(sf_strerror(file)));
    if (sf_close(file) != 0 && error.isEmpty())
        error = QStringLiteral("Cannot finish the speech audio file %1").arg(path);
    return error;
}

} // namespace

EspeakRuntime &EspeakRuntime::instance()
{
    static EspeakRuntime runtime;
    return runtime;
}

EspeakRuntime::EspeakRuntime()
{
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    m_thread = std::thread([this, &started] {
        startUp();
        started.set_value();
        run();
    });
    ready.wait();
}

EspeakRuntime::~EspeakRuntime()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        for (const auto &task : m_queue)
            task->cancelled = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void EspeakRuntime::startUp()
{
    std::vector<EspeakVoice> listed;
    QStringList notLoading;
    {
        // Only the library's own calls: our log lines go where they always go.
        const LibraryOutput libraryOutput;
        // Synchronous output: the library hands its samples to our callback
        // and plays nothing itself. A second initialise in the same process
        // hangs, which is why this runs once for the process.
        m_nativeRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (m_nativeRate > 0) {
            espeak_SetSynthCallback(collectSamples);
            // The list belongs to the library and changes with the next call: copy it at once.
            for (const espeak_VOICE **v = espeak_ListVoices(nullptr); v && *v; ++v) {
                if (std::strncmp((*v)->identifier, MbrolaPrefix, std::strlen(MbrolaPrefix)) == 0)
                    continue;
                listed.push_back({QString::fromUtf8((*v)->name), QString::fromUtf8((*v)->identifier),
                                  voiceLanguages((*v)->languages)});
            }
            // A wrong data folder is not reported by the library itself: a
            // voice then falls back silently. Keep only the voices that really load.
            for (EspeakVoice &voice : listed) {
                if (espeak_SetVoiceByName(voice.name.toUtf8().constData()) == EE_OK)
                    m_voices.push_back(std::move(voice));
                else
                    notLoading << voice.name;
            }
        }
    }
    if (m_nativeRate <= 0) {
        qCCritical(lcSpeech) << "espeak-ng did not start (its voice data was not found); no voices are available";
        return;
    }
    for (const QString &name : std::as_const(notLoading))
        qCWarning(lcSpeech) << "espeak-ng voice does not load and is left out:" << name;
    if (m_voices.empty())
        qCCritical(lcSpeech) << "espeak-ng started but none of its" << listed.size() << "voices loads";
    else
        qCInfo(lcSpeech) << "espeak-ng ready:" << m_voices.size() << "voices at" << m_nativeRate << "Hz";
}

void EspeakRuntime::submit(std::shared_ptr<SynthTask> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void EspeakRuntime::run()
{
    KanaConverter kana;  // the worker's own tagger
    for (;;) {
        std::shared_ptr<SynthTask> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            if (m_quit)
                break;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (!task->cancelled) {
            task->text = kana.toMarkup(task->text, task->japaneseVoice, task->otherVoice, task->voiceName);
            synthesize(*task);
            // The owner may have given the task up while the file was written.
            if (task->cancelled)
                QFile::remove(task->wavPath);
        }
        if (task->done)
            task->done();
    }
    if (m_nativeRate > 0)
        espeak_Terminate();
}

void EspeakRuntime::synthesize(SynthTask &task)
{
    if (m_voices.empty()) {
        task.error = QStringLiteral("espeak-ng has no voices");
        return;
    }
    if (espeak_SetVoiceByName(task.voiceName.toUtf8().constData()) != EE_OK) {
        task.error = QStringLiteral("espeak-ng cannot load the voice %1").arg(task.voiceName);
        return;
    }

    Collector collector;
    collector.limit = size_t(m_nativeRate) * MaxSpeechSeconds;
    collector.cancelled = &task.cancelled;
    s_collector = &collector;
    const QByteArray text = task.text.toUtf8();
    const espeak_ERROR result = espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8 | espeakSSML, nullptr, nullptr);
    s_collector = nullptr;
    if (task.cancelled)
        return;
    if (result != EE_OK) {
        task.error = QStringLiteral("espeak-ng failed to synthesize the text (error %1)").arg(int(result));
        return;
    }
    if (collector.truncated)
        qCWarning(lcSpeech) << "Speech cut off after" << MaxSpeechSeconds << "seconds";

    const int rate = task.sampleRate > 0 ? task.sampleRate : m_nativeRate;
    std::vector<short> samples =
        rate == m_nativeRate ? std::move(collector.samples) : resample(collector.samples, m_nativeRate, rate, &task.error);
    if (!task.error.isEmpty())
        return;
    task.error = writeWav(task.wavPath, samples, rate);
    if (task.error.isEmpty()) {
        task.frames = qint64(samples.size());
        task.wavRate = rate;
    }
}
