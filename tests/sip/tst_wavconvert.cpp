/*
 * Checks how a wave file is turned into the mono file a call plays, at the rate the call asks for.
 * Each test writes a tone into a temporary folder, converts it and reads the result back with
 * libsndfile, so that rate, channels and length are judged from the file itself. One test converts
 * directly, through a table of formats; the other keeps a single WaveConversions object over
 * several calls, because that object decides when an earlier result may stand.
 */
#include "linedevice.h"
#include "siptestkit.h"
#include "wavconvert.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sndfile.h>

#include <vector>

namespace {

struct Samples
{
    int rate = 0;
    int channels = 0;
    std::vector<short> data;
};

Samples readShorts(const QString &file)
{
    SF_INFO info{};
    SNDFILE *f = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
    // An unreadable file gives rate 0 and no samples, which fails the comparisons with a real
    // rate.
    if (!f)
        return {};
    // libsndfile counts frames, each with one sample per channel, so the buffer needs frames times
    // channels: 1.5 s of stereo at 44100 Hz is 66150 frames, or 132300 shorts.
    Samples s{info.samplerate, info.channels, std::vector<short>(static_cast<size_t>(info.frames * info.channels))};
    sf_readf_short(f, s.data.data(), info.frames);
    sf_close(f);
    return s;
}

qint64 modifiedMs(const QString &file)
{
    return QFileInfo(file).lastModified().toMSecsSinceEpoch();
}

} // namespace

class TestWavConvert : public QObject
{
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void convertedOnceWhileUnchanged();
};

void TestWavConvert::formats_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("targetRate");
    QTest::addColumn<bool>("sameSamples");
    QTest::newRow("already the call's form") << 8000 << 1 << 8000 << true;
    QTest::newRow("stereo at the call's rate") << 8000 << 2 << 8000 << false;
    QTest::newRow("44.1 kHz stereo") << 44100 << 2 << 8000 << false;
    QTest::newRow("22.05 kHz mono, Opus call") << 22050 << 1 << 48000 << false;
}

void TestWavConvert::formats()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, targetRate);
    QFETCH(bool, sameSamples);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.wav"));
    const QString target = dir.filePath(QStringLiteral("out.wav"));
    writeTone(source, rate, channels, 1.5);
    QCOMPARE(convertWave(source, target, targetRate), qint64(1500));
    const Samples out = readShorts(target);
    QCOMPARE(out.rate, targetRate);
    QCOMPARE(out.channels, 1);
    // The tone lasts 1.5 s, so rate * 3 / 2 samples are due: 12000 at 8000 Hz, 72000 at 48000 Hz.
    // Resampling may miss this by a few samples.
    QVERIFY(qAbs(qint64(out.data.size()) - qint64(targetRate) * 3 / 2) <= 16);
    QVERIFY2(rms(target, 0.2, 1.3) > 0.3, qPrintable(QString::number(rms(target, 0.2, 1.3))));
    if (sameSamples)
        QVERIFY(out.data == readShorts(source).data);
}

void TestWavConvert::convertedOnceWhileUnchanged()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("ready.wav"));
    const QString target = dir.filePath(QStringLiteral("play.wav"));
    writeTone(source, 44100, 1, 1.0);
    WaveConversions conversions;
    QCOMPARE(conversions.convert(source, target, 8000), qint64(1000));
    const qint64 written = modifiedMs(target);
    // A second write within the same millisecond would leave the same file time and go unnoticed.
    QTest::qWait(30);

    // Played again unchanged: the converted file stays as it was.
    QCOMPARE(conversions.convert(source, target, 8000), qint64(1000));
    QCOMPARE(modifiedMs(target), written);

    // Another rate (an Opus call) converts anew.
    QCOMPARE(conversions.convert(source, target, 48000), qint64(1000));
    QCOMPARE(readShorts(target).rate, 48000);

    // The source rewritten: its new length is played.
    writeTone(source, 44100, 1, 2.0);
    QCOMPARE(conversions.convert(source, target, 48000), qint64(2000));

    // The converted file spoilt by someone else: written again.
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a wave any more");
    }
    QCOMPARE(conversions.convert(source, target, 48000), qint64(2000));
    QCOMPARE(readShorts(target).rate, 48000);

    // A source that is gone is an error each time, never the last file again.
    QVERIFY(QFile::remove(source));
    QVERIFY_THROWS_EXCEPTION(ETapiWaveFail, conversions.convert(source, target, 48000));
}

QTEST_GUILESS_MAIN(TestWavConvert)
#include "tst_wavconvert.moc"
