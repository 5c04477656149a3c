#include "espeakspeech.h"
#include "firstrunsettings.h"
#include "job.h"
#include "language.h"
#include "linedevice.h"
#include "speechmatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Mixes kanji, kana and a full-width digit, so it exercises the conversion to a reading. The
// length limits in the tests (over 1.5 s, under 6 s) are tied to this sentence and need adjusting
// if it changes.
const QString Example = QStringLiteral("電話がかかっています。１を押してください。");

/** What a sink received: the audio is read at once, as a line's player would. */
struct Heard
{
    QString text;
    QString wavFile;
    // The figures stay 0 when the file cannot be read, so a missing or broken WAV shows up as a
    // failed comparison in the test.
    int rate = 0;
    int channels = 0;
    double seconds = 0;
    double rms = 0;
};

// Measures a WAV file with libsndfile. On a failed open it returns the text and path with zero
// figures instead of raising an error.
Heard readWav(const QString &text, const QString &wavFile)
{
    Heard h{text, wavFile};
    SF_INFO info{};
    SNDFILE *f = sf_open(QFile::encodeName(wavFile).constData(), SFM_READ, &info);
    if (!f)
        return h;
    // A frame holds one sample for each channel, so the buffer needs frames times channels
    // entries.
    std::vector<short> samples(size_t(info.frames * info.channels));
    sf_read_short(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
    double sum = 0;
    for (short s : samples)
        sum += double(s) * s;
    h.rate = info.samplerate;
    h.channels = info.channels;
    h.seconds = double(info.frames) / info.samplerate;
    // Root mean square over the 16-bit samples: 0 for pure silence, at most 32768. The empty case
    // is split off to avoid dividing by zero.
    h.rms = samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
    return h;
}

// Stands in for a telephone line. It must take what it needs inside startSpeech, because the
// engine removes the WAV file once the speech ends or is stopped.
class FakeSink : public AudioSink
{
public:
    void startSpeech(const QString &text, const QString &wavFile) override
    {
        heard.push_back(readWav(text, wavFile));
        if (!copyTo.isEmpty())
            QFile::copy(wavFile, copyTo);
    }
    // Counts calls so that tests can tell an interrupted speech (one stop) from one that ran to
    // its end (none).
    void stopSpeech() override { ++stops; }

    QString copyTo;  ///< where the audio is kept, when set
    std::vector<Heard> heard;
    int stops = 0;
};

} // namespace

// Qt Test runs the private slots in the order they are declared here, so moving a slot changes the
// order of the tests. A slot ending in _data supplies the rows for the slot of the same name.
class TestEspeakSpeech : public QObject
{
    Q_OBJECT
private slots:
    void init();
    // First: the synthesizer starts once for the process.
    void libraryMessagesGoToTheLog();
    void voices();
    void invalidIndex_data();
    void invalidIndex();
    void speechReachesOutput_data();
    void speechReachesOutput();
    void kanjiReadAsWords();
    void eachRunInItsLanguage_data();
    void eachRunInItsLanguage();
    void voiceSelection();
    void firstRunVoiceSpeaksTheMessages_data();
    void firstRunVoiceSpeaksTheMessages();
    void stopSpeaking();
    void stopBeforeAudio();
    void localOutputWithoutDevice();
    void localPlayer();
    void nothingToSpeak();
    void audioFolderUnwritable();

private:
    std::unique_ptr<EspeakSpeech> makeEngine(FakeSink *sink, int sinkOutput);
    // Audio files left in the engine's folder. The list is also empty when the folder does not
    // exist.
    QStringList tmpFiles() const { return QDir(m_data.filePath(QStringLiteral("tmp"))).entryList(QDir::Files); }
    int japaneseVoice(const EspeakSpeech &engine) const;

    // Lives as long as the test object, so all tests work in the same folder; init() clears only
    // its tmp subfolder.
    QTemporaryDir m_data;
};

// Qt Test calls this before each test function and each data row, so leftover audio of one run
// cannot disturb the file checks of the next.
void TestEspeakSpeech::init()
{
    QVERIFY(m_data.isValid());
    QDir(m_data.filePath(QStringLiteral("tmp"))).removeRecursively();
}

// Builds an engine that finds the sink under one output number and nothing under the others. The
// resolver keeps the bare pointer, so the sink has to outlive the engine; the tests declare the
// sink first, which destroys it last.
std::unique_ptr<EspeakSpeech> TestEspeakSpeech::makeEngine(FakeSink *sink, int sinkOutput)
{
    auto engine = std::make_unique<EspeakSpeech>(m_data.path());
    engine->setSinkResolver([sink, sinkOutput](int id) -> AudioSink * { return id == sinkOutput ? sink : nullptr; });
    return engine;
}

int TestEspeakSpeech::japaneseVoice(const EspeakSpeech &engine) const
{
    // Compares whole language tags, so a voice tagged only with a longer form such as "ja-x" would
    // not match. Gives the first match, or -1 when there is none.
    for (int i = 0; i < engine.VoiceCount(); ++i)
        if (engine.VoiceLanguages(i).contains(QStringLiteral("ja")))
            return i;
    return -1;
}

namespace {
// Global because a Qt message handler is a plain function and cannot carry a pointer to the test.
QStringList s_libraryLines;
void collectLibraryLines(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // While this handler is installed, messages of other categories are dropped, not passed on to
    // the previous handler. The category pointer is tested first as it may be null.
    if (context.category && QByteArray(context.category) == "quorlin.speech.library")
        s_libraryLines << message;
}
} // namespace

// Points file descriptor 2 at a temporary file while an engine starts, then looks at both the file
// and the collected log lines. The descriptor itself is swapped because a C library writes there
// without passing through Qt.
void TestEspeakSpeech::libraryMessagesGoToTheLog()
{
    // What the synthesizer prints at start-up reaches the log under its own
    // category, and nothing of it reaches the standard error.
    QTemporaryFile err;
    QVERIFY(err.open());
    // Text already buffered must go to the real standard error, not into the file examined below.
    std::fflush(stderr);
    // Keeps a second descriptor to the real standard error, the only way back to it after dup2.
    const int saved = dup(STDERR_FILENO);
    QVERIFY(saved >= 0);
    dup2(err.handle(), STDERR_FILENO);
    QLoggingCategory::setFilterRules(QStringLiteral("quorlin.speech.library.warning=true"));
    const QtMessageHandler previous = qInstallMessageHandler(collectLibraryLines);
    int voices = 0;
    {
        // The inner scope ends the engine before the handler and descriptor are restored, so
        // messages from its shutdown are caught too.
        FakeSink sink;
        voices = makeEngine(&sink, 1)->VoiceCount();
    }
    // Everything is put back before the next check, since a failing QVERIFY returns at once and
    // would leave later tests with a redirected standard error.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    QVERIFY(voices > 0);
    // The duplicated descriptor shares its file position with this file, so whatever was printed
    // moved it to the end.
    err.seek(0);
    const QByteArray printed = err.readAll();
    QVERIFY2(!printed.contains("dictionary"), printed.constData());
    // Where this dictionary file is not at this path, the message below cannot be expected, and
    // the test ends with the checks made so far.
    if (!QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/espeak-ng-data/be_dict")))
        return;
    // The Belarusian dictionary comes in its short form with the library.
    QVERIFY2(s_libraryLines.contains(QStringLiteral("Full dictionary is not installed for 'be'")),
             qPrintable(s_libraryLines.join(u'\n')));
}

// Relies on a Japanese locale for the default voice, and on the installed espeak-ng data for the
// voice names.
void TestEspeakSpeech::voices()
{
    EspeakSpeech engine(m_data.path());
    QVERIFY2(engine.VoiceCount() > 10, "espeak-ng voices should be listed");

    const int ja = japaneseVoice(engine);
    QVERIFY2(ja >= 0, "the Japanese voice should be listed");
    QCOMPARE(engine.VoiceName(ja), QStringLiteral("Japanese"));
    QVERIFY(engine.IsPhoneOptimized(ja));
    // The locale of the tests is Japanese: its voice is the default.
    QCOMPARE(engine.CurrentVoice(), ja);
    QCOMPARE(engine.firstPhoneVoice(QStringLiteral("ja")), ja);
    // English, the other language of the messages, has telephone voices too.
    const int firstEnglish = engine.firstPhoneVoice(QStringLiteral("en"));
    QVERIFY(firstEnglish >= 0);
    QVERIFY2(engine.VoiceLanguages(firstEnglish).join(u' ').startsWith(QStringLiteral("en")),
             qPrintable(engine.VoiceName(firstEnglish)));
    // A tag with a region must select that region's voice, not just the first English one.
    QCOMPARE(engine.VoiceName(engine.firstPhoneVoice(QStringLiteral("en-US"))), QStringLiteral("English (America)"));

    // One pass does two jobs: it finds the American voice and makes sure no mbrola voice is
    // offered.
    int english = -1;
    for (int i = 0; i < engine.VoiceCount(); ++i) {
        QVERIFY2(!engine.VoiceName(i).contains(QStringLiteral("mbrola")), qPrintable(engine.VoiceName(i)));
        if (engine.VoiceName(i) == QStringLiteral("English (America)"))
            english = i;
    }
    QVERIFY(english >= 0);
    QVERIFY(engine.IsPhoneOptimized(english));
    int french = -1;
    for (int i = 0; i < engine.VoiceCount() && french < 0; ++i)
        if (engine.VoiceName(i) == QStringLiteral("French (France)"))
            french = i;
    QVERIFY(french >= 0);
    // French is in the list but does not count as a telephone voice, which shows that the property
    // is not simply true for each voice.
    QVERIFY(!engine.IsPhoneOptimized(french));
    // Outside the voices there is no telephone voice, and no error either.
    QVERIFY(!engine.IsPhoneOptimized(-1));
    QVERIFY(!engine.IsPhoneOptimized(engine.VoiceCount()));

    // The default is Japanese, as checked above, so this is a real change of voice.
    engine.SetCurrentVoice(english);
    QCOMPARE(engine.CurrentVoice(), english);
}

enum class VoiceCall { Name, Select, Languages };

void TestEspeakSpeech::invalidIndex_data()
{
    QTest::addColumn<VoiceCall>("call");
    QTest::addColumn<int>("offset");  // index = VoiceCount() + offset, or offset when negative
    QTest::newRow("name -1") << VoiceCall::Name << -1;
    QTest::newRow("name count") << VoiceCall::Name << 0;
    QTest::newRow("select count") << VoiceCall::Select << 0;
    QTest::newRow("select -1") << VoiceCall::Select << -1;
    QTest::newRow("languages -5") << VoiceCall::Languages << -5;
}

// Each call with an index outside the list has to raise ESapiError and leave the current voice as
// it was.
void TestEspeakSpeech::invalidIndex()
{
    QFETCH(VoiceCall, call);
    QFETCH(int, offset);
    EspeakSpeech engine(m_data.path());
    // Offset 0 gives VoiceCount(), the first index past the end, while -1 and -5 are used as they
    // stand. The count is known only here, not when the rows are built.
    const int index = offset < 0 ? offset : engine.VoiceCount() + offset;
    const int before = engine.CurrentVoice();
    try {
        switch (call) {
        case VoiceCall::Name: engine.VoiceName(index); break;
        case VoiceCall::Select: engine.SetCurrentVoice(index); break;
        case VoiceCall::Languages: engine.VoiceLanguages(index); break;
        }
        // Reached only if the call returned normally.
        QFAIL("no error raised");
    } catch (const ESapiError &e) {
        QCOMPARE(e.message(), QStringLiteral("Invalid speech engine"));
    }
    QCOMPARE(engine.CurrentVoice(), before);
}

void TestEspeakSpeech::speechReachesOutput_data()
{
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("rate");
    // The same engine has to pick the rate by output: 8000 Hz for a call on output 7, 22050 Hz for
    // the default output 0.
    QTest::newRow("call") << 7 << 8000;
    QTest::newRow("local sink") << 0 << 22050;
}

// Follows one speech from start to natural end: Speaking is true right after Speak, stays true
// after the file is handed over, and turns false only when the audio would have finished.
void TestEspeakSpeech::speechReachesOutput()
{
    QFETCH(int, output);
    QFETCH(int, rate);
    FakeSink sink;
    auto engine = makeEngine(&sink, output);
    QSignalSpy started(engine.get(), &SpeechEngine::speakStarted);
    QSignalSpy stopped(engine.get(), &SpeechEngine::speakStopped);
    engine->SetAudioOutput(output);

    engine->Speak(Example);
    // The waits of the call engine look at Speaking right after Speak.
    QVERIFY(engine->Speaking());
    QCOMPARE(started.count(), 1);

    // Synthesis goes on after Speak returns, so this runs the event loop until the file arrives or
    // the time limit passes.
    QTRY_COMPARE(sink.heard.size(), size_t(1));
    const Heard &h = sink.heard.front();
    QCOMPARE(h.text, Example);
    QVERIFY(h.wavFile.startsWith(m_data.filePath(QStringLiteral("tmp/"))));
    QCOMPARE(h.rate, rate);
    QCOMPARE(h.channels, 1);
    QVERIFY2(h.seconds > 1.5 && h.seconds < 6, qPrintable(QString::number(h.seconds)));
    QVERIFY2(h.rms > 300, qPrintable(QString::number(h.rms)));  // speech, not silence
    QVERIFY(engine->Speaking());

    // The clock starts once the sink has the audio. With 3 s of audio the stop signal must come
    // after more than 2500 ms; the 500 ms allowance covers the polling delay before this point.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(stopped.wait(10000));
    QVERIFY(!engine->Speaking());
    // Speaking lasts as long as the audio, not just until it was handed over.
    QVERIFY2(clock.elapsed() > qint64(h.seconds * 1000) - 500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(stopped.count(), 1);
    // A speech that ends by itself does not call stopSpeech on the sink.
    QCOMPARE(sink.stops, 0);
    QVERIFY(!QFile::exists(h.wavFile));
    QCOMPARE(tmpFiles(), QStringList());
}

void TestEspeakSpeech::kanjiReadAsWords()
{
    // Kanji read letter by letter ("Chinese letter") would take several times
    // as long as the same words written in kana.
    FakeSink sink;
    auto engine = makeEngine(&sink, 1);
    engine->SetAudioOutput(1);
    engine->Speak(Example);
    QTRY_COMPARE(sink.heard.size(), size_t(1));
    // No wait for the first playback is needed, because the lengths come from the files and not
    // from the clock.
    engine->Speak(QStringLiteral("でんわがかかっています。いちをおしてください。"));
    QTRY_COMPARE(sink.heard.size(), size_t(2));
    engine->StopSpeaking();

    const double kanji = sink.heard[0].seconds;
    const double kana = sink.heard[1].seconds;
    // With 4 s for the kana text, the kanji text has to last between 3 s and 5 s.
    QVERIFY2(std::abs(kanji - kana) < 0.25 * kana, qPrintable(QStringLiteral("%1 s vs %2 s").arg(kanji).arg(kana)));
}

void TestEspeakSpeech::eachRunInItsLanguage_data()
{
    QTest::addColumn<QString>("voice");       // the chosen voice
    QTest::addColumn<QString>("chosen");      // its espeak-ng -v name
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("readings"); // for each run: espeak-ng -v name, then its text
    const QString ja = QStringLiteral("ja"), en = QStringLiteral("en"), us = QStringLiteral("en-us");
    const QString american = QStringLiteral("English (America)"), japanese = QStringLiteral("Japanese");

    // One language that is not the voice's: the other voice reads all of it.
    const QString alert = QStringLiteral("サーバー室の温度が上がっています。");
    // The same sentence with its kanji turned into kana, which is what the espeak-ng program is
    // given for the comparison.
    const QString alertKana = QStringLiteral("サーバーシツノオンドガアガッテイマス。");
    QTest::newRow("japanese text, English voice") << american << us << alert << QStringList{ja, alertKana};
    const QString english = QStringLiteral("Disk full on host 3.");
    QTest::newRow("english text, Japanese voice") << japanese << ja << english << QStringList{en, english};
    // Mixed: the number after a clause mark stays with the English before it.
    const QString mixed = QStringLiteral("Disk full on サーバー室, 95% used.");
    // The text is cut into runs without losing spaces: the space before a run goes with that run,
    // and the comma after the Japanese word stays in the Japanese run. English runs use the chosen
    // American voice here, but plain "en" when the chosen voice is Japanese.
    const QStringList mixedRuns{us, QStringLiteral("Disk full on"), ja, QStringLiteral(" サーバーシツ,"),
                                us, QStringLiteral(" 95% used.")};
    QTest::newRow("mixed, English voice") << american << us << mixed << mixedRuns;
    // Here the Japanese comma after "95%" belongs to the English run before it.
    const QString mixedJa = QStringLiteral("サーバー室のCPU load is 95%、至急確認してください。");
    QTest::newRow("mixed, Japanese voice")
        << japanese << ja << mixedJa
        << QStringList{ja, QStringLiteral("サーバーシツノ"), en, QStringLiteral("CPU load is 95%、"), ja,
                       QStringLiteral("シキューカクニンシテクダサイ。")};
}

void TestEspeakSpeech::eachRunInItsLanguage()
{
    // What the engine says, against espeak-ng's own reading of each run in
    // the voice of its language, and against the chosen voice reading it all
    // (an English voice says "Japanese letter" for each kana, a Japanese one
    // spells English letter by letter).
    QFETCH(QString, voice);
    QFETCH(QString, chosen);
    QFETCH(QString, text);
    QFETCH(QStringList, readings);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FakeSink sink;
    // The copy is needed because the engine's own file is gone after StopSpeaking, and the
    // comparison comes later.
    sink.copyTo = dir.filePath(QStringLiteral("heard.wav"));
    auto engine = makeEngine(&sink, 0);  // the local output: the synthesizer's own rate, as espeak-ng writes
    int index = -1;
    for (int i = 0; i < engine->VoiceCount() && index < 0; ++i)
        if (engine->VoiceName(i) == voice)
            index = i;
    QVERIFY2(index >= 0, qPrintable(voice));
    engine->SetCurrentVoice(index);
    engine->Speak(text);
    QTRY_COMPARE(sink.heard.size(), size_t(1));
    engine->StopSpeaking();
    const SpeechMatch::Audio heard = SpeechMatch::readWav(sink.copyTo);

    std::vector<SpeechMatch::Audio> parts;
    // Steps through pairs of voice and text. Six strings give i = 0, 2 and 4, thus run0.wav,
    // run2.wav and run4.wav; a lone last string would be skipped.
    for (qsizetype i = 0; i + 1 < readings.size(); i += 2) {
        parts.push_back(SpeechMatch::espeakReading(readings[i], readings[i + 1],
                                                   dir.filePath(QStringLiteral("run%1.wav").arg(i))));
        QVERIFY2(!parts.back().samples.empty(), "espeak-ng (the program) is needed");
    }
    const SpeechMatch::Audio expected = SpeechMatch::concatenate(parts);
    const SpeechMatch::Audio wrong = SpeechMatch::espeakReading(chosen, text, dir.filePath(QStringLiteral("wrong.wav")));
    // Checked before the distances so that like is compared with like.
    QCOMPARE(heard.rate, expected.rate);

    const double right = SpeechMatch::distance(heard, expected);
    const double other = SpeechMatch::distance(heard, wrong);
    const double seconds = SpeechMatch::audibleSeconds(heard), expectedSeconds = SpeechMatch::audibleSeconds(expected);
    const QString figures = QStringLiteral("distance %1 to the runs, %2 to one voice; %3 s heard, %4 s expected")
                                .arg(right).arg(other).arg(seconds).arg(expectedSeconds);
    qInfo().noquote() << figures;
    // A relative limit, since the distance has no fixed scale: if one voice reading it all is 10
    // away, the runs must be less than 6 away.
    QVERIFY2(right < 0.6 * other, qPrintable(figures));
    // Guards against lost or repeated runs: for 4 s expected, the audible part may differ by less
    // than 0.6 s.
    QVERIFY2(std::abs(seconds - expectedSeconds) < 0.15 * expectedSeconds, qPrintable(figures));
}

// Speaks one number in three turns, English, French and English again, and uses the length of the
// audio to tell which voice spoke. The third turn shows that switching back works as well.
void TestEspeakSpeech::voiceSelection()
{
    FakeSink sink;
    auto engine = makeEngine(&sink, 1);
    engine->SetAudioOutput(1);
    // A number reads much longer in English than in French.
    const QString text = QStringLiteral("1234567");
    const QStringList names{QStringLiteral("English (America)"), QStringLiteral("French (France)"),
                            QStringLiteral("English (America)")};
    for (const QString &name : names) {
        int index = -1;
        for (int i = 0; i < engine->VoiceCount() && index < 0; ++i)
            if (engine->VoiceName(i) == name)
                index = i;
        QVERIFY2(index >= 0, qPrintable(name));
        engine->SetCurrentVoice(index);
        const size_t before = sink.heard.size();
        engine->Speak(text);
        QTRY_COMPARE(sink.heard.size(), before + 1);
        engine->StopSpeaking();
    }
    // The selected voice is the one that speaks (synthesis varies by a few samples).
    const double english = sink.heard[0].seconds, french = sink.heard[1].seconds, again = sink.heard[2].seconds;
    // With 5 s in English, French must take under 4 s and the repeated English must be within 0.25
    // s of the first.
    QVERIFY2(french < 0.8 * english, qPrintable(QStringLiteral("%1 s vs %2 s").arg(french).arg(english)));
    QVERIFY2(std::abs(again - english) < 0.05 * english, qPrintable(QStringLiteral("%1 s vs %2 s").arg(again).arg(english)));
}

void TestEspeakSpeech::firstRunVoiceSpeaksTheMessages_data()
{
    // The locale of a server or a user service (C.UTF-8, or none) gives
    // English messages, which need an English voice; "" is an unset locale.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("voice");
    const QString american = QStringLiteral("English (America)");
    QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("en") << american;
    QTest::newRow("C.UTF-8") << QStringLiteral("C.UTF-8") << QStringLiteral("en") << american;
    QTest::newRow("POSIX") << QStringLiteral("POSIX") << QStringLiteral("en") << american;
    QTest::newRow("unset") << QString() << QStringLiteral("en") << american;
    // A regional locale has to lead to the voice of its region, not to the American one used for
    // the locales without a language.
    QTest::newRow("en_GB") << QStringLiteral("en_GB.UTF-8") << QStringLiteral("en")
                           << QStringLiteral("English (Great Britain)");
    QTest::newRow("ja_JP") << QStringLiteral("ja_JP.UTF-8") << QStringLiteral("ja") << QStringLiteral("Japanese");
}

// Applies the first-run settings for a given locale and checks that the chosen voice can speak the
// language of the messages.
void TestEspeakSpeech::firstRunVoiceSpeaksTheMessages()
{
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(QString, voice);
    FakeSink sink;
    auto engine = makeEngine(&sink, 1);
    const QLocale system = locale.isEmpty() ? QLocale::c() : QLocale(locale);
    // The message language applies to the whole process and must be set before the settings are
    // applied and described.
    QVERIFY(Languages::use(Languages::forLocale(system)));
    TJobProp config;
    FirstRunSettings::apply(config, *engine, system);
    const QString described = FirstRunSettings::describe(config, *engine);
    // Returns to the tests' language before the remaining checks, so that a failure there cannot
    // leave the row's language in force.
    QVERIFY(Languages::use(Language::Japanese));

    int index = -1;
    for (int i = 0; i < engine->VoiceCount() && index < 0; ++i)
        if (engine->VoiceName(i) == config.SpeechVoice)
            index = i;
    QVERIFY2(index >= 0, qPrintable(config.SpeechVoice));
    QVERIFY2(engine->VoiceLanguages(index).first().startsWith(language), qPrintable(described));
    QCOMPARE(config.SpeechVoice, voice);
    // The log names both: the voice with its language, and the messages'.
    QVERIFY2(described.endsWith(QStringLiteral(" (%1) and the first messages in %2")
                                    .arg(engine->VoiceLanguages(index).first(), language)),
             qPrintable(described));
}

// Stopping takes effect within the call: the state, the sink, the signal and the file are all
// checked without running the event loop in between.
void TestEspeakSpeech::stopSpeaking()
{
    FakeSink sink;
    auto engine = makeEngine(&sink, 3);
    QSignalSpy stopped(engine.get(), &SpeechEngine::speakStopped);
    engine->SetAudioOutput(3);
    engine->Speak(QStringLiteral("テストです"));
    QTRY_COMPARE(sink.heard.size(), size_t(1));

    engine->StopSpeaking();
    QVERIFY(!engine->Speaking());
    QCOMPARE(sink.stops, 1);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(tmpFiles(), QStringList());

    // The end of the discarded audio passes without a trace.
    QVERIFY(!stopped.wait(int(sink.heard.front().seconds * 1000) + EspeakSpeech::PlaybackMarginMs + 300));
    QVERIFY(!engine->Speaking());

    // Stopping again changes nothing.
    engine->StopSpeaking();
    QCOMPARE(sink.stops, 1);
    QCOMPARE(stopped.count(), 1);
}

void TestEspeakSpeech::stopBeforeAudio()
{
    FakeSink sink;
    auto engine = makeEngine(&sink, 3);
    engine->SetAudioOutput(3);
    // Several stops while the text is still being synthesized: nothing may
    // reach the sink later, and no audio file may stay behind.
    for (int i = 0; i < 3; ++i) {
        // The event loop does not run between Speak and StopSpeaking, so no audio can have been
        // delivered yet.
        engine->Speak(Example);
        engine->StopSpeaking();
        QVERIFY(!engine->Speaking());
    }
    engine->Speak(QStringLiteral("最後"));
    QTRY_COMPARE(sink.heard.size(), size_t(1));
    // The first text to arrive must be the last one spoken; audio surviving from a stopped round
    // would stand here instead.
    QCOMPARE(sink.heard.front().text, QStringLiteral("最後"));
    // The sink never got the stopped texts, so it must not be told to stop either.
    QCOMPARE(sink.stops, 0);
    engine->StopSpeaking();
    // Polled, as the discarded syntheses may still be finishing and removing their files.
    QTRY_COMPARE(tmpFiles(), QStringList());
}

// Without any output the speech is thrown away but must still take its time, so that callers
// waiting for its end behave as usual.
void TestEspeakSpeech::localOutputWithoutDevice()
{
    // No player on the path and no sink for the default output.
    QTemporaryDir emptyBin;
    const QByteArray path = qgetenv("PATH");
    // The empty folder is the PATH only while the constructor runs, so the test depends on the
    // engine looking for a player there and not at each Speak.
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    auto engine = std::make_unique<EspeakSpeech>(m_data.path());
    qputenv("PATH", path);
    QSignalSpy stopped(engine.get(), &SpeechEngine::speakStopped);
    engine->SetAudioOutput(0);

    // Besides hiding the message, this makes the test fail if it never appears. It has to be set
    // up before the first Speak.
    QTest::ignoreMessage(QtInfoMsg, "No local sound output: speech on the default output is discarded");
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer clock;
        clock.start();
        engine->Speak(Example);
        QVERIFY(engine->Speaking());
        QVERIFY(stopped.wait(10000));
        // Timed like audible speech (the example lasts over 1.5 s).
        QVERIFY2(clock.elapsed() > 1500, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!engine->Speaking());
    }
    QCOMPARE(tmpFiles(), QStringList());
}

// Checks that the default output starts the player with the audio file as its argument and that
// stopping the speech ends the process.
void TestEspeakSpeech::localPlayer()
{
    // A stand-in for the system's player: it notes what it plays and keeps playing.
    QTemporaryDir bin;
    const QString script = bin.filePath(QStringLiteral("aplay"));
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Writes the path and process number under a temporary name and renames it, so the test
        // never reads a half-written file. The exec keeps the same process number for the sleep,
        // so the noted number is that of the process to be stopped.
        f.write("#!/bin/sh\n"
                "dir=$(dirname \"$0\")\n"
                "echo \"$1\" > \"$dir/played.tmp\"; echo $$ >> \"$dir/played.tmp\"\n"
                "mv \"$dir/played.tmp\" \"$dir/played\"\n"
                "exec sleep 30\n");
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    auto engine = std::make_unique<EspeakSpeech>(m_data.path());
    qputenv("PATH", path);
    engine->SetAudioOutput(0);

    engine->Speak(QStringLiteral("テスト"));
    const QString played = bin.filePath(QStringLiteral("played"));
    QTRY_VERIFY(QFile::exists(played));
    QFile f(played);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(QFile::decodeName(lines[0]).startsWith(m_data.filePath(QStringLiteral("tmp/speech-"))));
    QVERIFY(engine->Speaking());

    engine->StopSpeaking();
    QVERIFY(!engine->Speaking());
    // On Linux this entry exists until the process has ended and its parent has collected it, so
    // an unreaped player would also fail the check.
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(lines[1]);
    QTRY_VERIFY2(!QFile::exists(proc), "the player should be stopped with the speech");
}

void TestEspeakSpeech::nothingToSpeak()
{
    FakeSink sink;
    auto engine = makeEngine(&sink, 2);
    QSignalSpy started(engine.get(), &SpeechEngine::speakStarted);
    engine->SetAudioOutput(2);
    engine->Speak(QString());
    QVERIFY(!engine->Speaking());
    QCOMPARE(started.count(), 0);
    // init() removed the folder, so its absence shows that an empty text does not even prepare for
    // audio.
    QVERIFY(!QDir(m_data.filePath(QStringLiteral("tmp"))).exists());
}

void TestEspeakSpeech::audioFolderUnwritable()
{
    // A file where the audio folder belongs: speech must fail loudly, not pass in silence.
    QFile blocker(m_data.filePath(QStringLiteral("tmp")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FakeSink sink;
    // Building the engine must succeed with the folder blocked; the error is expected only from
    // Speak.
    auto engine = makeEngine(&sink, 2);
    engine->SetAudioOutput(2);
    QVERIFY_THROWS_EXCEPTION(ESapiError, engine->Speak(Example));
    QVERIFY(!engine->Speaking());
    // Removed by hand because the cleanup in init() deals with a folder, not with a plain file of
    // that name.
    QVERIFY(blocker.remove());
}

// Runs without a display but still with an event loop, which the waits and signal checks need.
QTEST_GUILESS_MAIN(TestEspeakSpeech)
#include "tst_espeakspeech.moc"
