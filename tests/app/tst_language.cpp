// The program's language, seen from outside: the real quorlin executable,
// headless on the simulated line, in folders of the test's own. A job file
// written in one language reads the same in the other, and the command line,
// the settings file and the locale choose the language in that order.
#include "context.h"
#include "jobfile.h"
#include "quorlinprocess.h"
#include "textcodec.h"
#include "translation.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace {

// The due job of both calling tests dials this number. The first test expects that call to end
// with jeReceiver and its job to move to SentJobs, so a change to the string can change the result
// checked there.
const QString StopNumber = QStringLiteral("sim:answer=0.5;keys=1@1,9@1.3,#@1.5");
// The settings' spoken texts, without Japanese script: the lines of an
// English run then have none at all.
const QByteArray Settings = "[Main]\r\nConfig_UseSAPI=1\r\n"
                            "Config.WaveMessages.ReadyMessage.Text=Ready, press 1.#13#10\r\n"
                            "Config.WaveMessages.MainMessage.Text=Main message.#13#10\r\n"
                            "Config.WaveMessages.StoppedMessage.Text=Stopped.#13#10\r\n";

// The date and time that begin a log line in each language.
const QRegularExpression JapaneseStamp(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}時\\d{2}分\\d{2}秒 "));
// Hours need two digits here, while the Japanese stamp takes one or two: "2026-12-14 21:00:00 "
// and "2026/12/14 9時00分00秒 " both match. Each pattern ends with the space, so cutting a line at
// capturedLength() leaves exactly its text.
const QRegularExpression EnglishStamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} "));

// Any code other than "en" counts as Japanese; the test rows pass only "ja" and "en".
bool isEnglish(const QString &code)
{
    return code == u"en";
}

// The text of a log line written by a run in `code`: the Japanese source or its English.
QString logText(const QString &code, const QString &japanese)
{
    return isEnglish(code) ? englishOf(japanese) : japanese;
}

// WriteOnly cuts an existing file to nothing first. The file is closed when f goes out of scope,
// so its bytes are there before a program started afterwards reads it.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Tells whether a save put a new file in place, which equal contents cannot show. It gives 0 when
// the file cannot be examined.
ino_t inode(const QString &name)
{
    struct stat st{};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_ino : 0;
}

// The first match wins, so the jobs of one list need different comments. The pointer refers to an
// item still in the list: use it only while the list's Context lives. A missing job gives nullptr.
TJobItem *byComment(const TJob &list, const QString &comment)
{
    for (TJobItem *item : list)
        if (item->Comment.toString() == comment)
            return item;
    return nullptr;
}

// Jobs of both languages, with what an operator keeps in them; "call" is due
// and is called by the first run that reads the file.
void writeJobs(const QString &fileName)
{
    Context ctx;
    // Taken once, so that the times of all jobs are offsets from the same moment.
    const TDateTime now = Now();
    auto add = [&](TJob &list, const QString &comment, const QStringList &numbers, TJobStatus status) {
        TJobItem *job = list.NewItem();
        job->Comment = comment;
        job->NumberList = numbers;
        // Times with fractions of a second: a save must keep every bit of them.
        job->StartTime = now - 1.2345678 / 24;
        // TDateTime counts days, so hours are divided by 24. This is about 2 h 43 min ahead, far
        // beyond the 90 seconds a run may take, so the job does not come due during the test; the
        // end time, over ten hours ahead, does not pass either.
        job->NextTime = now + 2.7182818 / 24;
        job->EndTime = now + 10.314159 / 24;
        job->CallInterval = 1800;
        job->OffHookTimeOut = 45;
        job->Status = status;
        return job;
    };
    TJobItem *ja = add(ctx.OutboxJobs, QStringLiteral("設備点検の連絡（第２回）"),
                       {QStringLiteral("03-1234-5678"), QStringLiteral("090-1111-2222")}, jsPause);
    // Set to distinct values, so that a save that drops or resets them shows up in compareJobs.
    ja->CallCount = 3;
    ja->CurrentNumberIndex = 1;
    ja->SpeechMessage = QStringLiteral("本日十時から点検です。\r\n");
    ja->Log = QStringList{QStringLiteral("2026/12/14 9時00分00秒 送信キューに追加しました"),
                          QStringLiteral("2026/12/14 9時00分01秒 コールを開始します"),
                          QStringLiteral("2026/12/14 9時05分00秒 '03-1234-5678'と連絡がとれませんでした")};
    TJobItem *en = add(ctx.OutboxJobs, QStringLiteral("Night duty: server room"), {QStringLiteral("sip:duty@pbx.example.org")}, jsStop);
    en->EnableEndingNotice = true;
    en->EndingMailAddress = QStringLiteral("duty@example.org");
    en->Log = QStringList{QStringLiteral("2026-12-14 21:00:00 Added to the send queue"),
                          QStringLiteral("2026-12-14 21:00:01 Hung up by the caller"),
                          QStringLiteral("2026-12-14 21:00:02 Removed from the queue by the caller")};
    TJobItem *call = add(ctx.OutboxJobs, QStringLiteral("呼び出し / call-out"), {StopNumber}, jsStart);
    // Replaces the time ahead that add() set with one already past. With jsStart, that makes this
    // the one job the first run calls.
    call->NextTime = now - 60 / SecondsPerDay;
    // One line of each language in the same log: the run appends its own lines after these two and
    // must not translate either.
    call->Log = QStringList{QStringLiteral("2026/12/14 8時00分00秒 コールが終了しました"), QStringLiteral("2026-12-14 20:00:00 The call has ended")};
    TJobItem *sent = add(ctx.SentJobs, QStringLiteral("訓練 drill"), {QStringLiteral("0312345678")}, jsStart);
    sent->ExitCode = jeTimeout;
    sent->CallCount = 7;
    sent->Log = QStringList{QStringLiteral("2026/12/13 18時00分00秒 終了時刻を超過した為、送信済みアイテムに移動しました"),
                            QStringLiteral("2026-12-13 18:00:00 Moved to Sent: its end time has passed")};
    JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, fileName);
}

// Every stored field of two jobs, texts by their bytes.
void compareJobs(const TJobItem *got, const TJobItem *want)
{
    // This has to come first: it returns when a job was not found, and each line below
    // dereferences both pointers.
    QVERIFY(got && want);
    QCOMPARE(got->Comment, want->Comment);
    QCOMPARE(got->NumberList, want->NumberList);
    QCOMPARE(got->StartTime, want->StartTime);
    QCOMPARE(got->EndTime, want->EndTime);
    QCOMPARE(got->NextTime, want->NextTime);
    QCOMPARE(got->CallInterval, want->CallInterval);
    QCOMPARE(got->OffHookTimeOut, want->OffHookTimeOut);
    QCOMPARE(got->WaveMessages, want->WaveMessages);
    QCOMPARE(got->CurrentNumberIndex, want->CurrentNumberIndex);
    QCOMPARE(got->CallCount, want->CallCount);
    QCOMPARE(got->Status, want->Status);
    QCOMPARE(got->Log, want->Log);
    QCOMPARE(got->ExitCode, want->ExitCode);
    QCOMPARE(got->SpeechMessage, want->SpeechMessage);
    QCOMPARE(got->EnableEndingNotice, want->EnableEndingNotice);
    QCOMPARE(got->EndingMailAddress, want->EndingMailAddress);
}

// A headless run on the simulated line in `home` until nothing is left to call.
struct Run
{
    // Stays -1 when the run hangs or crashes, so a check for 0 fails in those cases too.
    int exitCode = -1;
    QString log;
};

Run runUntilIdle(const QuorlinHome &home, const QStringList &options, const QString &locale = QStringLiteral("ja_JP.UTF-8"))
{
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LC_ALL"), locale);
    // It comes before LC_ALL in the choice of the language.
    env.insert(QStringLiteral("LANGUAGE"), locale.left(2));
    env.insert(QStringLiteral("QUORLIN_SIM_TIMESCALE"), QStringLiteral("0.3"));
    QuorlinProcess p(env);
    p.startHeadless(home.dataDir(), options + QStringList{QStringLiteral("--exit-when-idle")});
    Run run;
    if (p.waitEnded(90000) && p.exitStatus() == QProcess::NormalExit)
        run.exitCode = p.exitCode();
    run.log = p.log();
    return run;
}

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void jobFileReadsTheSameInTheOtherLanguage_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("written in English, read in Japanese") << QStringLiteral("en") << QStringLiteral("ja");
        QTest::newRow("written in Japanese, read in English") << QStringLiteral("ja") << QStringLiteral("en");
    }

    // The first run calls the due job and adds log lines in its language. The second has nothing
    // left to call, so the file it saves must equal the first run's byte for byte. Both directions
    // are tested, since either language could spoil the other's text.
    void jobFileReadsTheSameInTheOtherLanguage()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Without the English of the lines it looks for, an English run proves nothing.
        for (const char *japanese : {"コールを開始します", "コールが終了しました"})
            QVERIFY2(!logText(QStringLiteral("en"), QString::fromUtf8(japanese)).isEmpty(),
                     qPrintable(QStringLiteral("no English for %1").arg(QString::fromUtf8(japanese))));
        QuorlinHome home;
        writeFile(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")), Settings);
        writeJobs(home.jobFile());
        // Read back from the file instead of kept from writeJobs(), so that the jobs on both sides
        // of the comparison have come through the file format.
        Context before;
        JobFile::Read(before.OutboxJobs, before.SentJobs, home.jobFile());

        // The first run calls the due job and saves every job.
        Run run = runUntilIdle(home, {QStringLiteral("--lang"), first});
        QVERIFY2(run.exitCode == 0, qPrintable(run.log));
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, home.jobFile());
        // The file began with three jobs to send and one sent. The called one moves over, which
        // leaves 3 - 1 = 2 here and 1 + 1 = 2 in SentJobs.
        QCOMPARE(after.OutboxJobs.Count(), 2);
        QCOMPARE(after.SentJobs.Count(), 2);
        // A failed check in compareJobs() returns only from that function. Asking
        // currentTestFailed() lets the QVERIFY around this call stop the test itself.
        const auto unchanged = [&](const TJob &listBefore, const TJob &listAfter, const QString &comment) {
            compareJobs(byComment(listAfter, comment), byComment(listBefore, comment));
            return !QTest::currentTestFailed();
        };
        QVERIFY(unchanged(before.OutboxJobs, after.OutboxJobs, QStringLiteral("設備点検の連絡（第２回）")));
        QVERIFY(unchanged(before.OutboxJobs, after.OutboxJobs, QStringLiteral("Night duty: server room")));
        QVERIFY(unchanged(before.SentJobs, after.SentJobs, QStringLiteral("訓練 drill")));

        // The called job: its lines of both languages as they were, then the
        // run's own, each in the run's language.
        const TJobItem *called = byComment(after.SentJobs, QStringLiteral("呼び出し / call-out"));
        QVERIFY(called);
        QCOMPARE(called->ExitCode, jeReceiver);
        QCOMPARE(called->Status, jsStart);
        QCOMPARE(called->NumberList, byComment(before.OutboxJobs, QStringLiteral("呼び出し / call-out"))->NumberList);
        const AnsiStringList oldLines = byComment(before.OutboxJobs, QStringLiteral("呼び出し / call-out"))->Log;
        QCOMPARE(AnsiStringList(called->Log.mid(0, oldLines.size())), oldLines);
        // The stored log had two lines, so the run's own start at index 2.
        const QStringList newLines = called->Log.toStringList().mid(oldLines.size());
        // Without a minimum, the loop below would pass on an empty list.
        QVERIFY(newLines.size() >= 5);
        const QRegularExpression &stamp = isEnglish(first) ? EnglishStamp : JapaneseStamp;
        QStringList texts;
        for (const QString &line : newLines) {
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
            texts << line.mid(stamp.match(line).capturedLength());
        }
        QVERIFY2(texts.contains(logText(first, QStringLiteral("コールを開始します"))), qPrintable(texts.join(u'\n')));
        QCOMPARE(texts.last(), logText(first, QStringLiteral("コールが終了しました")));
        // For "en" both sides are false: not one new line may hold Japanese. For "ja" both are
        // true, and a single line with Japanese is enough.
        QVERIFY2(hasJapanese(texts.join(u'\n')) == !isEnglish(first), qPrintable(texts.join(u'\n')));

        // The other language reads that file and writes it back as it was.
        const QByteArray written = readFile(home.jobFile());
        // Must be taken before the second run, which replaces the file.
        const ino_t firstFile = inode(home.jobFile());
        run = runUntilIdle(home, {QStringLiteral("--lang"), second});
        QVERIFY2(run.exitCode == 0, qPrintable(run.log));
        // Had the second run saved nothing, the equal bytes checked next would prove nothing.
        QVERIFY2(inode(home.jobFile()) != firstFile, "the second run did not save the job file");
        QCOMPARE(readFile(home.jobFile()), written);
    }

    void commandLineSettingAndLocaleChooseInThatOrder_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // The two lists also cover both spellings of the option: the value as an argument of its
        // own, and joined with "=".
        const QStringList en{QStringLiteral("--lang"), QStringLiteral("en")};
        const QStringList ja{QStringLiteral("--lang=ja")};
        const auto row = [](const char *name, const QStringList &options, const char *setting, const char *locale, const char *expected) {
            QTest::newRow(name) << options << QString::fromLatin1(setting) << QString::fromLatin1(locale) << QString::fromLatin1(expected);
        };
        // In each row with more than one source, the lower-ranked ones name the other language, so
        // the expected one can only come from the source under test.
        row("--lang en over a Japanese setting and locale", en, "ja", "ja_JP.UTF-8", "en");
        row("--lang=ja over an English setting and locale", ja, "en", "en_US.UTF-8", "ja");
        row("the setting over the locale", {}, "en", "ja_JP.UTF-8", "en");
        row("the locale without a setting", {}, "", "en_US.UTF-8", "en");
    }

    void commandLineSettingAndLocaleChooseInThatOrder()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, setting);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // Every string contains the empty string, so without a translation the contains() check at
        // the end would pass for any log.
        QVERIFY2(!englishOf(QStringLiteral("コールを開始します")).isEmpty(), "no English for the log lines");
        QuorlinHome home;
        // The lines in Settings all belong to [Main], so a line appended at the end falls into
        // that section. An empty setting adds no line at all.
        writeFile(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")),
                  Settings + (setting.isEmpty() ? QByteArray() : QByteArray("Config_Language=") + setting.toLatin1() + "\r\n"));
        {
            Context ctx;
            TJobItem *job = ctx.OutboxJobs.NewItem();
            job->Comment = QStringLiteral("language");
            job->NumberList = QStringList{StopNumber};
            job->StartTime = job->NextTime = Now() - 60 / SecondsPerDay;
            // One hour ahead, so the job is still open when the run starts.
            job->EndTime = Now() + 1.0 / 24;
            job->Status = jsStart;
            JobFile::Write(ctx.OutboxJobs, ctx.SentJobs, home.jobFile());
        }
        const Run run = runUntilIdle(home, options, locale);
        QVERIFY2(run.exitCode == 0, qPrintable(run.log));
        Context after;
        JobFile::Read(after.OutboxJobs, after.SentJobs, home.jobFile());
        QCOMPARE(after.SentJobs.Count(), 1);
        const QStringList log = after.SentJobs.Items(0)->Log.toStringList();
        QVERIFY(!log.isEmpty());
        const QRegularExpression &stamp = isEnglish(expected) ? EnglishStamp : JapaneseStamp;
        // The job started without a log, so every line here is the run's own and must carry the
        // expected stamp.
        for (const QString &line : log)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        QVERIFY2(log.join(u'\n').contains(logText(expected, QStringLiteral("コールを開始します"))), qPrintable(log.join(u'\n')));
        // The choice of a run is not stored: the settings file keeps its own.
        const QByteArray ini = readFile(QDir(home.dataDir()).filePath(QStringLiteral("Quorlin.ini")));
        // With "--lang en" over a stored "ja", the file must still hold ja and no en; in the row
        // without a setting, neither line may appear.
        QCOMPARE(ini.contains("Config_Language=en"), setting == u"en");
        QCOMPARE(ini.contains("Config_Language=ja"), setting == u"ja");
    }

    void unknownLanguageIsRefused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("fr") << QStringList{QStringLiteral("--lang"), QStringLiteral("fr")};
        QTest::newRow("empty") << QStringList{QStringLiteral("--lang=")};
        QTest::newRow("no value") << QStringList{QStringLiteral("--lang")};
    }

    void unknownLanguageIsRefused()
    {
        QFETCH(QStringList, options);
        QuorlinHome home;
        QProcessEnvironment env = home.environment();
        QuorlinProcess p(env);
        p.startHeadless(home.dataDir(), options);
        QVERIFY(p.waitEnded(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        // The message names the option, and what it takes.
        const QString log = p.log();
        QVERIFY2(log.contains(QStringLiteral("--lang")) && (log.contains(QStringLiteral("ja or en")) || log.contains(QStringLiteral("needs a value"))),
                 qPrintable(log));
        if (options.size() == 2)
            QVERIFY2(log.contains(QStringLiteral("'fr'")), qPrintable(log));
        // Refused before the run began: nothing written in the data folder.
        QVERIFY(!QFile::exists(home.jobFile()));
    }
};

// Runs on a QCoreApplication, so the tests need no display. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
