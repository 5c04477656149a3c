#include "wavconvert.h"

#include "linedevice.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

constexpr int MinRate = 8000;
constexpr int MaxRate = 48000;

// Lets SndFile close its handle on the throwing paths too. unique_ptr skips the deleter for a null
// handle, so a failed sf_open never reaches sf_close.
struct SndCloser
{
    void operator()(SNDFILE *f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndCloser>;

// Why a file cannot be played, as the operator reads it in the job's log.
const char *const TextCannotPlay = QT_TRANSLATE_NOOP("WaveConversion", "'%1'を再生できません: %2");
const char *const TextCannotWrite = QT_TRANSLATE_NOOP("WaveConversion", "'%1'を書き込めません: %2");
const char *const TextNoFile = QT_TRANSLATE_NOOP("WaveConversion", "ファイルがありません");
const char *const TextNotWave = QT_TRANSLATE_NOOP("WaveConversion", "WAV ファイルではありません");
const char *const TextChannels = QT_TRANSLATE_NOOP("WaveConversion", "%1 チャンネルです (モノラルかステレオのみ)");
const char *const TextRate = QT_TRANSLATE_NOOP("WaveConversion", "サンプリングレートが %1 Hz です (8000～48000 Hz のみ)");
const char *const TextResampling = QT_TRANSLATE_NOOP("WaveConversion", "サンプリングレートを変換できませんでした (%1)");

// The texts of this file, translated where they are shown.
struct Texts
{
    Q_DECLARE_TR_FUNCTIONS(WaveConversion)
};

[[noreturn]] void fail(const QString &file, const QString &why)
{
    throw ETapiWaveFail(Texts::tr(TextCannotPlay).arg(file, why));
}

} // namespace

qint64 convertWave(const QString &source, const QString &target, int targetRate)
{
    const QFileInfo info(source);
    if (!info.exists() || !info.isFile())
        fail(source, Texts::tr(TextNoFile));

    SF_INFO in{};
    SndFile file(sf_open(QFile::encodeName(source).constData(), SFM_READ, &in));
    if (!file)
        fail(source, QString::fromUtf8(sf_strerror(nullptr)));
    const int major = in.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX)
        fail(source, Texts::tr(TextNotWave));
    if (in.channels < 1 || in.channels > 2)
        fail(source, Texts::tr(TextChannels).arg(in.channels));
    if (in.samplerate < MinRate || in.samplerate > MaxRate)
        fail(source, Texts::tr(TextRate).arg(in.samplerate));

    SF_INFO outInfo{};
    outInfo.samplerate = targetRate;
    outInfo.channels = 1;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const auto openTarget = [&] {
        SndFile written(sf_open(QFile::encodeName(target).constData(), SFM_WRITE, &outInfo));
        if (!written)
            throw ETapiWaveFail(Texts::tr(TextCannotWrite).arg(target, QString::fromUtf8(sf_strerror(nullptr))));
        return written;
    };
    const auto writeFailed = [&](SNDFILE *written) {
        throw ETapiWaveFail(Texts::tr(TextCannotWrite).arg(target, QString::fromUtf8(sf_strerror(written))));
    };

    // Already the call's form (16-bit mono at its rate): the samples pass
    // through unchanged, without the float round trip.
    if ((in.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 && in.channels == 1 && in.samplerate == targetRate) {
        std::vector<short> samples(static_cast<size_t>(in.frames));
        const sf_count_t got = sf_readf_short(file.get(), samples.data(), in.frames);
        if (got < 0 || sf_error(file.get()) != SF_ERR_NO_ERROR)
            fail(source, QString::fromUtf8(sf_strerror(file.get())));
        SndFile written = openTarget();
        if (sf_writef_short(written.get(), samples.data(), got) != got)
            writeFailed(written.get());
        return static_cast<qint64>(got) * 1000 / targetRate;
    }

    std::vector<float> interleaved(static_cast<size_t>(in.frames) * static_cast<size_t>(in.channels));
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), in.frames);
    if (got < 0 || sf_error(file.get()) != SF_ERR_NO_ERROR)
        fail(source, QString::fromUtf8(sf_strerror(file.get())));

    std::vector<float> mono(static_cast<size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < in.channels; ++c)
            sum += interleaved[static_cast<size_t>(i * in.channels + c)];
        mono[static_cast<size_t>(i)] = sum / static_cast<float>(in.channels);
    }

    std::vector<float> out;
    if (in.samplerate == targetRate) {
        out = std::move(mono);
    } else {
        out.resize(static_cast<size_t>(static_cast<double>(mono.size()) * targetRate / in.samplerate + 16));
        size_t produced = 0;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
        soxr_error_t error = soxr_oneshot(in.samplerate, targetRate, 1, mono.data(), mono.size(), nullptr,
                                          out.data(), out.size(), &produced, &io, &quality, nullptr);
        if (error)
            fail(source, Texts::tr(TextResampling).arg(QString::fromUtf8(error)));
        out.resize(produced);
    }

    SndFile written = openTarget();
    // Clip instead of wrapping: a loud source must not turn into noise.
    sf_command(written.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (sf_writef_float(written.get(), out.data(), static_cast<sf_count_t>(out.size())) != static_cast<sf_count_t>(out.size()))
        writeFailed(written.get());
    return static_cast<qint64>(out.size()) * 1000 / targetRate;
}

// A file that stat cannot read yields the default id, whose size of -1 no real file has.
WaveConversions::FileId WaveConversions::idOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

qint64 WaveConversions::convert(const QString &source, const QString &target, int targetRate)
{
    const FileId sourceId = idOf(source);
    const auto it = m_done.constFind(target);
    // An unreadable source is never served from memory: it goes on to convertWave, which raises
    // the message for it.
    if (sourceId.size >= 0 && it != m_done.cend() && it->source == source && it->sourceId == sourceId
        && it->rate == targetRate && it->targetId == idOf(target))
        return it->ms;
    // Dropped before converting, so that a throw leaves no entry for this target.
    m_done.remove(target);
    const qint64 ms = convertWave(source, target, targetRate);
    // A source that changed during the conversion is not remembered, since the audio may mix old
    // and new content. The target's id is taken here because convertWave has closed the file by
    // now, so its size and time are final.
    if (sourceId.size >= 0 && idOf(source) == sourceId)
        m_done.insert(target, {source, sourceId, targetRate, idOf(target), ms});
    return ms;
}
