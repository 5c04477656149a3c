#pragma once

// Compares speech by its sound: whether one recording says what another says.
// Both are cut into 20 ms frames; the silent ones are dropped (pauses between
// clauses differ with how a text is cut), each other frame becomes its
// loudness-free spectrum, and the two series are aligned by dynamic time
// warping. The mean distance along the best alignment is small for the same
// words in the same voice and large for other words or another voice.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace SpeechMatch {

struct Audio
{
    std::vector<float> samples;
    int rate = 0;
};

/** Mono samples of a WAV file (the first channel); empty when it cannot be read. */
inline Audio readWav(const QString &path)
{
    Audio a;
    SF_INFO info{};
    SNDFILE *f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f)
        return a;
    std::vector<float> all(size_t(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    a.rate = info.samplerate;
    for (sf_count_t i = 0; i < read; ++i)
        a.samples.push_back(all[size_t(i * info.channels)]);
    return a;
}

/** espeak-ng's own reading of `text` by `voice` (its -v argument), at `rate` (0: its own). */
inline Audio espeakReading(const QString &voice, const QString &text, const QString &wavPath)
{
    QProcess p;
    p.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-w"), wavPath, text});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return readWav(wavPath);
}

/** `parts` one after the other (all at the rate of the first). */
inline Audio concatenate(const std::vector<Audio> &parts)
{
    Audio out;
    for (const Audio &a : parts) {
        if (out.rate == 0)
            out.rate = a.rate;
        out.samples.insert(out.samples.end(), a.samples.begin(), a.samples.end());
    }
    return out;
}

using Frame = std::vector<float>;

/** The audible 20 ms frames of `a`, each as a mean-free log spectrum of the telephone band (200 Hz to 3.4 kHz). */
inline std::vector<Frame> frames(const Audio &a)
{
    std::vector<Frame> out;
    if (a.rate <= 0)
        return out;
    const size_t length = size_t(a.rate / 50);
    float peak = 0;
    for (float s : a.samples)
        peak = std::max(peak, std::abs(s));
    const float silence = peak * 0.05f;  // below this the frame is a pause
    for (size_t start = 0; start + length <= a.samples.size(); start += length) {
        float loudest = 0;
        for (size_t i = 0; i < length; ++i)
            loudest = std::max(loudest, std::abs(a.samples[start + i]));
        if (loudest < silence)
            continue;
        Frame f;
        for (int hz = 200; hz <= 3400; hz += 100) {  // what a telephone line carries
            double re = 0, im = 0;
            const double w = 2 * std::numbers::pi * hz / a.rate;
            for (size_t i = 0; i < length; ++i) {
                const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(length));
                re += a.samples[start + i] * window * std::cos(w * double(i));
                im -= a.samples[start + i] * window * std::sin(w * double(i));
            }
            f.push_back(float(std::log(re * re + im * im + 1e-9)));
        }
        float mean = 0;
        for (float v : f)
            mean += v;
        mean /= float(f.size());
        for (float &v : f)
            v -= mean;
        out.push_back(std::move(f));
    }
    return out;
}

inline float frameDistance(const Frame &x, const Frame &y)
{
    float sum = 0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += (x[i] - y[i]) * (x[i] - y[i]);
    return std::sqrt(sum / float(x.size()));
}

/**
 * Mean frame distance along the best alignment of `expected` with `heard`;
 * infinite when either has no audible frame. The same reading scores far
 * below a different one. With `within`, `expected` may match any stretch of
 * `heard` (a recording that holds more than one text), else the whole of it.
 */
inline double distance(const Audio &heard, const Audio &expected, bool within = false)
{
    const std::vector<Frame> a = frames(heard), b = frames(expected);
    if (a.empty() || b.empty())
        return std::numeric_limits<double>::infinity();
    const size_t n = a.size(), m = b.size();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> cost((n + 1) * (m + 1), inf);
    std::vector<int> steps((n + 1) * (m + 1), 0);
    auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
    for (size_t i = 0; i <= (within ? n : 0); ++i)
        cost[at(i, 0)] = 0;  // where the match may start in `heard`
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            // Mean cost so far decides, so that a longer path is not penalised.
            auto mean = [&](size_t k) { return steps[k] ? cost[k] / steps[k] : cost[k]; };
            size_t from = at(i - 1, j - 1);
            if (mean(at(i - 1, j)) < mean(from))
                from = at(i - 1, j);
            if (mean(at(i, j - 1)) < mean(from))
                from = at(i, j - 1);
            if (cost[from] == inf)
                continue;
            cost[at(i, j)] = cost[from] + frameDistance(a[i - 1], b[j - 1]);
            steps[at(i, j)] = steps[from] + 1;
        }
    }
    double best = inf;
    for (size_t i = within ? 1 : n; i <= n; ++i)
        if (steps[at(i, m)] > 0)
            best = std::min(best, cost[at(i, m)] / steps[at(i, m)]);
    return best;
}

/** Seconds of audible frames of `a`. */
inline double audibleSeconds(const Audio &a)
{
    return double(frames(a).size()) / 50.0;
}

} // namespace SpeechMatch
