/*
 * Runs the job file tool as a separate process and checks its output, exit codes and the files it
 * writes. The tool has three commands: dump prints a job file as JSON, make builds a job file from
 * JSON, and convert reads a job file and writes it again. Tests put their input into a shared
 * temporary directory, call runTool and compare the result; each writes the files it needs, so
 * none depends on another having run. The last test works in its own directory and kills the tool
 * at varying moments of a save.
 */
#include "cp932duplicates.h"
#include "recordbuilder.h"

#include "datetime.h"
#include "job.h"
#include "jobfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// An exit code of -1 means that the tool gave none: it did not start, ran too long or crashed. No
// test expects -1, so each of these cases fails the comparison.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool to its end and collects both output streams. Without a locale it inherits the
// environment of the test; with one, only the two language variables are replaced.
Run runTool(const QStringList &args, const QString &locale = QString())
{
    QProcess p;
    if (!locale.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), locale);
        // LC_ALL takes precedence over LANG and the single LC_ variables, so a value set on the
        // machine cannot override the wanted locale.
        env.insert(QStringLiteral("LC_ALL"), locale);
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral(QUORLIN_JOBS_TOOL), args);
    // False after 60 seconds, and also when the program could not be started. The default Run then
    // reports -1 with empty output.
    if (!p.waitForFinished(60000))
        return {};
    // QProcess gives a meaningful exit code only after a normal exit, hence the test before it is
    // used.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// A missing file and an empty one both give an empty array. killDuringSave relies on this: an
// empty result equals neither the old nor the new content, so a vanished job file fails there.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces an existing file. A short write counts as a failure, so no test goes on with half its
// input.
bool writeFile(const QString &name, const QByteArray &data)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

class TestJobsTool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private slots:
    void dumpShowsEveryField()
    {
        using namespace rec;
        // Built from raw entries and not by the job classes, so an error made alike in writing and
        // reading cannot hide. The log text is given in code page bytes and must come out as
        // Unicode.
        const QByteArray record = rec::record(
            entry("Comment", text("A")) + entry("NumberList.Strings", strings({"123"}))
            + entry("StartTime", hex("05 00 00 00 00 00 00 00 A0 00 40")) + entry("CallInterval", hex("03 10 0E"))
            + entry("Status", ident("jsPause")) + entry("Log.Strings", strings({"\x93\xfa\x96\x7b"}))
            + entry("ExitCode", ident("jeReceiver")) + entry("EnableEndingNotice", hex("09")));
        // The first list holds the outbox jobs and the second the sent ones, so the record must
        // appear under SentJobs only.
        QVERIFY(writeFile(path("dump.job"), file({}, {record})));
        const Run r = runTool({QStringLiteral("dump"), path("dump.job")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject top = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(top.value(QStringLiteral("OutboxJobs")).toArray().size(), 0);
        const QJsonObject job = top.value(QStringLiteral("SentJobs")).toArray().at(0).toObject();
        // The fallback differs from the expected value, here -1 against 0, so a missing key cannot
        // pass for a correct one. The checks with true and "x" below work the same way.
        QCOMPARE(job.value(QStringLiteral("ID")).toInt(-1), 0);
        QCOMPARE(job.value(QStringLiteral("Index")).toInt(-1), 0);
        QCOMPARE(job.value(QStringLiteral("Comment")).toString(), QStringLiteral("A"));
        QCOMPARE(job.value(QStringLiteral("NumberList")).toArray(), QJsonArray{QStringLiteral("123")});
        QCOMPARE(job.value(QStringLiteral("StartTime")).toDouble(), 2.5);
        QCOMPARE(job.value(QStringLiteral("CallInterval")).toInt(), 3600);
        // The record has no CallCount, SpecializeOpenning or EndingMailAddress; dump must list
        // them all the same, with their default values.
        QCOMPARE(job.value(QStringLiteral("CallCount")).toInt(), 1);
        QCOMPARE(job.value(QStringLiteral("Status")).toString(), QStringLiteral("jsPause"));
        QCOMPARE(job.value(QStringLiteral("ExitCode")).toString(), QStringLiteral("jeReceiver"));
        QCOMPARE(job.value(QStringLiteral("Log")).toArray(), QJsonArray{QStringLiteral("日本")});
        QCOMPARE(job.value(QStringLiteral("EnableEndingNotice")).toBool(), true);
        QCOMPARE(job.value(QStringLiteral("SpecializeOpenning")).toBool(true), false);
        QCOMPARE(job.value(QStringLiteral("EndingMailAddress")).toString(QStringLiteral("x")), QString());
        QCOMPARE(job.keys().size(), 20); // ID, Index and the 18 stored fields
    }

    void makeThenDumpRoundTrips()
    {
        // The values are chosen to be hard to keep: times with many decimals, an empty log line, a
        // line break inside a text, and -40000, which does not fit into 16 bits. In the raw string
        // \r\n stays a JSON escape.
        const QByteArray spec = R"({"OutboxJobs": [
            {"Comment": "夜間連絡", "NumberList": ["03-1234-5678", "090 1111 2222"],
             "StartTime": 46000.123456789012, "EndTime": 46001, "NextTime": 0.1,
             "CallCount": 1, "Status": "jsStart", "Log": ["一", ""], "SpeechMessage": "本日は\r\n点検",
             "SpecializeOpenning": true, "OpenningInterval": 600, "OpenningCount": 2,
             "EndingMailAddress": "duty@example.org"},
            {"Comment": "既定"}],
          "SentJobs": [{"ExitCode": "jeTimeout", "OffHookTimeOut": -40000}]})";
        QVERIFY(writeFile(path("spec.json"), spec));
        QCOMPARE(runTool({QStringLiteral("make"), path("spec.json"), path("made.job")}).exitCode, 0);
        const Run r = runTool({QStringLiteral("dump"), path("made.job")});
        QCOMPARE(r.exitCode, 0);

        const QJsonObject in = QJsonDocument::fromJson(spec).object();
        const QJsonObject out = QJsonDocument::fromJson(r.out).object();
        for (const QString &list : {QStringLiteral("OutboxJobs"), QStringLiteral("SentJobs")}) {
            const QJsonArray a = in.value(list).toArray(), b = out.value(list).toArray();
            // Equal sizes come first, since the loop below takes the same index from both arrays.
            QCOMPARE(b.size(), a.size());
            for (qsizetype i = 0; i < a.size(); ++i) {
                const QJsonObject given = a.at(i).toObject(), got = b.at(i).toObject();
                // Only the given fields are compared, as dump adds the others. They are compared
                // as JSON values, without the tolerance QCOMPARE has for doubles, so 0.1 must
                // return exactly.
                for (auto f = given.begin(); f != given.end(); ++f)
                    QCOMPARE(got.value(f.key()), f.value());
            }
        }
        // Fields left out take the values of a new job.
        const QJsonObject plain = out.value(QStringLiteral("OutboxJobs")).toArray().at(1).toObject();
        QCOMPARE(plain.value(QStringLiteral("CallInterval")).toInt(), 3600);
        QCOMPARE(plain.value(QStringLiteral("OffHookTimeOut")).toInt(), 30);
        QCOMPARE(plain.value(QStringLiteral("Status")).toString(), QStringLiteral("jsStop"));
        // Times count in days, so 0.5 means that a new job ends 12 hours after its start. Only the
        // distance is checked, not the start itself.
        QCOMPARE(plain.value(QStringLiteral("EndTime")).toDouble() - plain.value(QStringLiteral("StartTime")).toDouble(), 0.5);
        QCOMPARE(plain.value(QStringLiteral("Index")).toInt(), 1);
    }

    // Codes of the code page that share a character come out as they went in.
    void convertKeepsEveryByte()
    {
        using namespace rec;
        const QList<QList<QByteArray>> groups = cp932::duplicateGroups();
        // Without any groups the comparison at the end would pass and prove nothing.
        QVERIFY(!groups.isEmpty());
        const QByteArray all = cp932::allDuplicateCodes(groups);
        QList<QByteArray> lines;
        // All codes of one group stand side by side in one line. Decoding alone turns them into
        // the same character repeated, so writing that back would give one code for all of them.
        for (const QList<QByteArray> &group : groups)
            lines.append(group.join());
        // The codes go into single texts as well as string lists, and into both outbox and sent
        // jobs.
        const QByteArray data = file({recordWithTexts(all, lines, lines, all, all)},
                                     {recordWithTexts("\x87\x90", {"\xed\x40"}, {"\xfa\x54"}, "x", "y")});
        QVERIFY(writeFile(path("codes.job"), data));
        const Run r = runTool({QStringLiteral("convert"), path("codes.job"), path("converted.job")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(readFile(path("converted.job")), data);
    }

    // The job file's errors speak the locale's language.
    void errorsInTheLocalesLanguage()
    {
        // The length is given because the zero bytes would otherwise end the string early: 4 + 4 +
        // 1 + 4 = 13 bytes.
        QVERIFY(writeFile(path("damaged.job"), QByteArray("\x01\x00\x00\x00TPF0\x08TJob", 13)));
        const Run english = runTool({QStringLiteral("dump"), path("damaged.job")}, QStringLiteral("en_US.UTF-8"));
        // The language changes the message only; the exit code stays the same for scripts.
        QCOMPARE(english.exitCode, 1);
        QVERIFY2(english.err.contains("Error reading from the stream"), english.err.constData());
        const Run japanese = runTool({QStringLiteral("dump"), path("damaged.job")}, QStringLiteral("ja_JP.UTF-8"));
        QCOMPARE(japanese.exitCode, 1);
        QVERIFY2(japanese.err.contains("ストリームからの読み込みエラー"), japanese.err.constData());
    }

    void errorsAndExitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        // 1 stands for a job file that cannot be read, 2 for a wrong command line or unusable
        // JSON.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("damaged file") << QStringList{QStringLiteral("dump"), QStringLiteral("damaged.job")} << 1
                                      << QStringLiteral("ストリームからの読み込みエラー");
        QTest::newRow("damaged file, convert") << QStringList{QStringLiteral("convert"), QStringLiteral("damaged.job"), QStringLiteral("out.job")}
                                               << 1 << QStringLiteral("ストリームからの読み込みエラー");
        QTest::newRow("missing file") << QStringList{QStringLiteral("dump"), QStringLiteral("none.job")} << 1
                                      << QStringLiteral("no such file");
        QTest::newRow("bad JSON") << QStringList{QStringLiteral("make"), QStringLiteral("bad.json"), QStringLiteral("out.job")} << 2
                                  << QStringLiteral("invalid JSON");
        // The message has to lead to the wrong value by list, index and field. The number is given
        // as the string "60", which must not be converted silently.
        QTest::newRow("wrong type") << QStringList{QStringLiteral("make"), QStringLiteral("type.json"), QStringLiteral("out.job")}
                                    << 2 << QStringLiteral("OutboxJobs[0].CallInterval: expected a 32-bit integer");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("show")} << 2 << QStringLiteral("unknown command");
        QTest::newRow("missing argument") << QStringList{QStringLiteral("convert"), QStringLiteral("a")} << 2
                                          << QStringLiteral("wrong number of arguments");
        QTest::newRow("no command") << QStringList{} << 2 << QStringLiteral("command is required");
    }

    void errorsAndExitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QVERIFY(writeFile(path("damaged.job"), QByteArray("\x01\x00\x00\x00TPF0\x08TJob", 13)));
        QVERIFY(writeFile(path("bad.json"), "{\"OutboxJobs\": [}"));
        QVERIFY(writeFile(path("type.json"), R"({"OutboxJobs": [{"CallInterval": "60"}]})"));
        // The rows are built without knowing the directory, so they hold bare names. An argument
        // with a dot is taken as a file name and gets the path; commands and the lone "a" stay as
        // they are.
        for (QString &a : args)
            if (a.contains(u'.'))
                a = m_dir.filePath(a);
        const Run r = runTool(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        // A failed make or convert must not leave an output file behind. No test here creates
        // out.job, so the check holds for every row.
        QVERIFY(!QFile::exists(path("out.job")));
    }

    void help()
    {
        // Help that was asked for is a success and goes to standard output, unlike the error
        // messages.
        const Run r = runTool({QStringLiteral("--help")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("convert IN OUT"));
    }

    // Killing the program while it saves never leaves the job file damaged or missing.
    void killDuringSave()
    {
        // Its own directory, because the list of *.job files is checked below and the shared one
        // holds job files of other tests.
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.job"));
        const QString target = dir.filePath(QStringLiteral("Quorlin.job"));
        QByteArray oldContent, newContent;
        {
            // The settings are declared before the lists that point to them and so outlive them.
            // The block also frees the 40000 jobs before the timing starts.
            TJobProp config;
            TJob outbox(&config), sent(&config);
            outbox.NewItem()->Comment = QStringLiteral("old");
            oldContent = JobFile::Serialize(outbox, sent);
            outbox.Clear();
            // With one byte per ASCII and two per Japanese character, a job has 10 * 42 bytes of
            // log and 200 of speech text; 40000 * 620 gives about 24.8 million bytes, above the
            // 20971520 required below.
            for (int i = 0; i < 40000; ++i) {
                TJobItem *item = outbox.NewItem();
                item->Log = QStringList(10, QStringLiteral("2025/12/09 12時00分00秒 コールを開始します"));
                item->SpeechMessage = QString(100, u'点');
            }
            JobFile::Write(outbox, sent, big);
            newContent = readFile(big);
        }
        QVERIFY(newContent.size() > 20 << 20);

        // How long one whole save takes here, so that the kills spread over it.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(runTool({QStringLiteral("convert"), big, target}).exitCode, 0);
        const qint64 fullRunUs = timer.nsecsElapsed() / 1000;
        // A complete run must give exactly these bytes, or the comparison with the new content in
        // the rounds would mean nothing.
        QCOMPARE(readFile(target), newContent);

        // The delay grows evenly from 0 to almost one and a half full runs. If a run takes 240000
        // µs, each round adds 15000: round 16 kills at 240000 and round 23 at 345000.
        constexpr int Rounds = 24;
        int sawOld = 0, sawNew = 0;
        for (int round = 0; round < Rounds; ++round) {
            // Puts the old file back after a round that finished its save, and in round 0 after
            // the timing run.
            if (readFile(target) != oldContent)
                QVERIFY(writeFile(target, oldContent));
            QProcess p;
            p.start(QStringLiteral(QUORLIN_JOBS_TOOL), {QStringLiteral("convert"), big, target});
            QVERIFY(p.waitForStarted());
            // Kill at a different moment each round: while reading, while writing, after the rename.
            QThread::usleep(quint64(fullRunUs * 3 / 2 * round / Rounds));
            p.kill();
            // The process must be gone before the file is read, or it could still change it.
            p.waitForFinished();

            const QByteArray now = readFile(target);
            QVERIFY2(now == oldContent || now == newContent, qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
            (now == oldContent ? sawOld : sawNew)++;
            // Whatever else the kill left behind, only the job file carries its name.
            QStringList jobs = QDir(dir.path()).entryList({QStringLiteral("*.job")}, QDir::Files);
            // Sorting goes by character code, so the capital Q comes before the small b.
            jobs.sort();
            QCOMPARE(jobs, (QStringList{QStringLiteral("Quorlin.job"), QStringLiteral("big.job")}));
        }
        qInfo("kills left the old file %d times and the new one %d times", sawOld, sawNew);
        // Both outcomes must occur. If all kills came too early or all too late, none would have
        // tested the moment of the save.
        QVERIFY(sawOld > 0);
        QVERIFY(sawNew > 0);
    }
};

QTEST_GUILESS_MAIN(TestJobsTool)
#include "tst_jobstool.moc"
