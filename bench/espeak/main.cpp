// Time from Speak to the audio file reaching the call's sink, and the cost
// of the kana reading alone. Prints medians over many runs.
#include "espeakspeech.h"
#include "kanaconverter.h"
#include "linedevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// Stands in for a call's audio output: it plays nothing and only counts starts, which is how the
// timing loop sees that the audio has arrived.
struct CountingSink : AudioSink
{
    void startSpeech(const QString &, const QString &) override { ++received; }
    void stopSpeech() override {}
    int received = 0;
};

// Sorts its own copy, so the caller's samples keep their order. `v` must not be empty; with 50
// samples it returns v[25], the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QString sentence = QStringLiteral("電話がかかっています。１を押してください。");
    constexpr int Runs = 50;

    KanaConverter kana;
    std::vector<double> kanaMs;
    for (int i = 0; i < Runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QString k = kana.toMarkup(sentence, QStringLiteral("Japanese"), QStringLiteral("English (Great Britain)"),
                                        QStringLiteral("Japanese"));
        kanaMs.push_back(t.nsecsElapsed() / 1e6);
        Q_UNUSED(k);
    }

    QTemporaryDir data;
    CountingSink sink;
    QElapsedTimer startUp;
    startUp.start();
    EspeakSpeech engine(data.path());
    const double startUpMs = startUp.nsecsElapsed() / 1e6;
    // Only id 1 leads to the sink, so it must match the SetAudioOutput call below. The lambda
    // holds a reference: `sink` is declared before `engine` and so outlives it.
    engine.setSinkResolver([&sink](int id) -> AudioSink * { return id == 1 ? &sink : nullptr; });
    engine.SetAudioOutput(1);

    std::vector<double> speakMs, toSinkMs;
    for (int i = 0; i < Runs; ++i) {
        // Read before Speak, so that a start arriving while Speak still runs counts too.
        const int before = sink.received;
        QElapsedTimer t;
        t.start();
        engine.Speak(sentence);
        speakMs.push_back(t.nsecsElapsed() / 1e6);
        while (sink.received == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Same clock as speakMs, so this figure includes the time Speak itself took.
        toSinkMs.push_back(t.nsecsElapsed() / 1e6);
        // Ends this round's speech before the next is timed; its cost is in neither figure.
        engine.StopSpeaking();
    }

    out << "engine start-up (first in process): " << startUpMs << " ms\n"
        << "kana reading, median: " << median(kanaMs) << " ms\n"
        << "Speak returns, median: " << median(speakMs) << " ms\n"
        << "Speak to 8 kHz WAV at the sink, median: " << median(toSinkMs) << " ms\n";
    return 0;
}
