#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** One espeak-ng voice as listed by the library. */
struct EspeakVoice
{
    QString name;          ///< the API's name, used to select it ("English (America)")
    QString identifier;    ///< file of the voice ("gmw/en-US")
    QStringList languages; ///< language tags, most preferred first ("en-us")
};

/** One text to synthesize into a WAV file, shared between the caller and the worker. */
struct SynthTask
{
    // Input, fixed before the task is submitted.
    QString text;
    QString voiceName;      ///< the chosen voice; it reads text without letters
    QString japaneseVoice;  ///< reads the runs of Japanese, through the kana converter
    QString otherVoice;     ///< reads the runs of other letters (Latin)
    QString wavPath;
    int sampleRate = 0;     ///< rate of the WAV file; the synthesizer's own rate when 0

    /** Set by the caller to end synthesis at once; the worker then writes nothing. */
    std::atomic_bool cancelled{false};

    // Output, written by the worker before `done` runs.
    qint64 frames = 0;
    int wavRate = 0;
    QString error;  ///< empty on success

    /** Called on the worker thread when the task has finished or was cancelled. */
    std::function<void()> done;
};

/**
 * The process's only user of espeak-ng. The library may be initialised once per
 * process and is not thread-safe, so one worker thread, started on first use and
 * ended at process exit, makes every espeak-ng call.
 */
class EspeakRuntime
{
public:
    static EspeakRuntime &instance();

    /** Voices that load, in the library's order, without MBROLA voices. Empty when the data is missing. */
    const std::vector<EspeakVoice> &voices() const { return m_voices; }

    /** Queues `task` for the worker. */
    void submit(std::shared_ptr<SynthTask> task);

    EspeakRuntime(const EspeakRuntime &) = delete;
    EspeakRuntime &operator=(const EspeakRuntime &) = delete;

private:
    EspeakRuntime();
    ~EspeakRuntime();

    void run();
    void startUp();
    void synthesize(SynthTask &task);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<SynthTask>> m_queue;
    bool m_quit = false;

    // Fixed once the worker has started up (the constructor waits for it).
    std::vector<EspeakVoice> m_voices;
    int m_nativeRate = 0;
};
