/*
 * Checks the job model in memory: how lists hand out IDs and positions, what a new item takes from
 * the configuration, how queue copies and references react when their job goes, how the next call
 * time moves, and how texts are built and parsed. The lists are local to each test, but all are
 * built around the shared m_config, so an edit to it lasts into later tests. init() fixes the
 * clock before a test and cleanup() takes it away, which makes default times predictable. Tests
 * that switch to English switch back before their next check, because other tests compare Japanese
 * text.
 */
#include "datetime.h"
#include "job.h"
#include "language.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestJob : public QObject
{
    Q_OBJECT

private:
    // One test object serves the whole run, so the values newItemDefaults() writes here are still
    // set in later tests. Tests that depend on an interval, such as stepNextTime(), therefore set
    // it on the item itself.
    TJobProp m_config = TJobProp::ConfigDefaults();

private slots:
    // Times are day counts with the time of day as the fraction, so the fixed moment is noon of
    // day 46000. It is set again before every data row, too.
    void init() { setClock([] { return 46000.5; }); }
    void cleanup() { setClock({}); }

    // IDs come from a counter in each list that neither Clear() nor a move winds back. The outbox
    // gives 0 and 1, is emptied, then gives 2. The sent list has used 0 for its own item, so the
    // moved item becomes 1 there, and 3 when it returns to the outbox.
    void idsContinueAfterClearAndMoves()
    {
        TJob outbox(&m_config), sent(&m_config);
        QCOMPARE(outbox.NewItem()->ID(), 0);
        QCOMPARE(outbox.NewItem()->ID(), 1);
        outbox.Clear();
        QCOMPARE(outbox.Count(), 0);
        TJobItem *item = outbox.NewItem();
        QCOMPARE(item->ID(), 2);

        sent.NewItem();
        item->SetJob(&sent);
        QCOMPARE(item->Job(), &sent);
        QCOMPARE(item->ID(), 1);
        QCOMPARE(outbox.Count(), 0);
        item->SetJob(&outbox);
        QCOMPARE(item->ID(), 3);
        item->SetJob(&outbox); // same list: nothing happens
        QCOMPARE(item->ID(), 3);
        QCOMPARE(sent.Count(), 1);
    }

    void newItemDefaults()
    {
        m_config.ElapsedLimit = 12;
        m_config.CallInterval = 1800;
        m_config.WaveMessages.MainMessage = {QStringLiteral("本文")};
        TJob outbox(&m_config);
        const TJobItem *item = outbox.NewItem();
        QCOMPARE(item->StartTime, 46000.5);
        // ElapsedLimit counts hours: 12 / 24.0 is half a day, so the job ends at 46001.0.
        QCOMPARE(item->EndTime, item->StartTime + 12 / 24.0);
        QCOMPARE(item->NextTime, item->StartTime);
        QCOMPARE(item->CallInterval, 1800);
        // The default comment is the creation time as text, which is why the clock has to stand
        // still here.
        QCOMPARE(item->Comment, DateTimeText(46000.5));
        QCOMPARE(item->Status, jsStop);
        QCOMPARE(item->ExitCode, jeNone);
        QCOMPARE(item->CallCount, 0);
        QCOMPARE(item->WaveMessages, m_config.WaveMessages);
        QCOMPARE(item->Parent(), nullptr);
        QCOMPARE(item->Index(), 0);
    }

    // A queue holds one copy of a job at a time. Enqueue() answers false for a job whose copy is
    // still queued, and accepts it again once that copy is deleted.
    void enqueueOneCopyPerJob()
    {
        TJob outbox(&m_config);
        TJobQueue queue(&m_config);
        TJobItem *job = outbox.NewItem();
        job->Log = {QStringLiteral("line")};
        job->NumberList = {QStringLiteral("110")};
        QVERIFY(queue.Enqueue(job));
        TJobItem *copy = queue.Items(0);
        QCOMPARE(copy->Parent(), job);
        // The copy starts with an empty log while the job keeps its own line; the numbers to call
        // are carried over.
        QVERIFY(copy->Log.isEmpty());
        QCOMPARE(copy->NumberList, job->NumberList);

        QVERIFY(!queue.Enqueue(job));
        QCOMPARE(queue.Count(), 1);
        QCOMPARE(job->Log, QStringList{QStringLiteral("line")});

        queue.Delete(0);
        QVERIFY(queue.Enqueue(job));
        // The first copy took ID 0. The refused call used up no ID and the deletion gave none
        // back, so the second copy has 1.
        QCOMPARE(queue.Items(0)->ID(), 1);
    }

    void parentBecomesNoneWhenParentDies()
    {
        TJob outbox(&m_config);
        TJobQueue queue(&m_config);
        TJobItem *job = outbox.NewItem();
        queue.Enqueue(job);
        // The copy stays in the queue when its job is deleted; only its Parent() changes to null.
        // Code that follows Parent() must expect that.
        outbox.Delete(0);
        QCOMPARE(queue.Items(0)->Parent(), nullptr);
        // The copy outliving its parent must not keep a link back.
        queue.Clear();
    }

    // With OpenningCount at 2, call counts 0 and 1 step by the opening interval of 600 seconds,
    // and from 2 on the normal 3600 applies. Without SpecializeOpenning the opening values are
    // ignored even for the first call.
    void stepNextTime_data()
    {
        QTest::addColumn<bool>("specialize");
        QTest::addColumn<int>("callCount");
        QTest::addColumn<int>("seconds");
        QTest::newRow("opening, first call") << true << 0 << 600;
        QTest::newRow("opening, second call") << true << 1 << 600;
        QTest::newRow("opening used up") << true << 2 << 3600;
        QTest::newRow("later") << true << 7 << 3600;
        QTest::newRow("no opening") << false << 0 << 3600;
    }

    void stepNextTime()
    {
        QFETCH(bool, specialize);
        QFETCH(int, callCount);
        QFETCH(int, seconds);
        TJob outbox(&m_config);
        TJobItem *item = outbox.NewItem();
        item->SpecializeOpenning = specialize;
        item->OpenningCount = 2;
        item->OpenningInterval = 600;
        item->CallInterval = 3600;
        item->CallCount = callCount;
        item->NextTime = 46000.0;
        item->StepNextTime();
        // The step is added to the old NextTime of 46000.0, not to the clock, which stands at
        // 46000.5. Seconds become days by dividing by 86400.
        QCOMPARE(item->NextTime, 46000.0 + seconds / 86400.0);
    }

    // An edit that leaves the start time as it was, to the millisecond, keeps
    // the next call; a start written by another tool differs from the one the
    // dialog reads back in the last bits of its day fraction.
    void scheduleEditComparesTimesToTheMillisecond()
    {
        TJob outbox(&m_config);
        TJobItem *item = outbox.NewItem();
        item->StartTime = 46000.3125;
        item->CallInterval = 600;
        item->Status = jsStart;
        item->CallCount = 3;
        item->NextTime = 46000.6;
        const TJobSchedule before(*item);
        // The neighbouring double lies about 7e-12 days away, less than a microsecond, so the edit
        // must count as no change.
        item->StartTime = std::nextafter(item->StartTime, 0.0);
        ApplyScheduleEdit(*item, before, 46000.5);
        QCOMPARE(item->NextTime, 46000.6);
        // A minute later: 07:31 and every ten minutes, so 12:01 is the first slot from noon.
        item->StartTime = 46000.3125 + 60 / SecondsPerDay;
        // The snapshot still holds the start of 07:30, so this time the difference counts and the
        // old next call of 46000.6 is replaced.
        ApplyScheduleEdit(*item, before, 46000.5);
        // Day fractions rarely hold a clock time exactly, so the distance from noon is rounded to
        // whole seconds before it is compared.
        QCOMPARE(qRound64((item->NextTime - 46000.5) * SecondsPerDay), 60);
    }

    void statusNamesByLanguage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("japanese");
        QTest::addColumn<QString>("english");
        QTest::newRow("start") << int(jsStart) << QStringLiteral("開始") << QStringLiteral("Started");
        QTest::newRow("pause") << int(jsPause) << QStringLiteral("一時停止") << QStringLiteral("Paused");
        QTest::newRow("stop") << int(jsStop) << QStringLiteral("停止") << QStringLiteral("Stopped");
        // A status past jsStop has an empty name in both languages.
        QTest::newRow("out of range") << int(jsStop) + 1 << QString() << QString();
    }

    // The shown name follows the language; the stored ident does not.
    void statusNamesByLanguage()
    {
        QFETCH(int, status);
        QFETCH(QString, japanese);
        QFETCH(QString, english);
        const TJobStatus s = TJobStatus(status);
        const QString ident = JobStatusIdent(s);
        // The English texts are only collected here and compared after the switch back. A failed
        // QCOMPARE leaves the function at once and would otherwise keep English on for the tests
        // that follow.
        QVERIFY(Languages::use(Language::English));
        const QString shown = JobStatusNames(s);
        const QString identInEnglish = JobStatusIdent(s);
        QVERIFY(Languages::use(Language::Japanese));
        QCOMPARE(shown, english);
        QCOMPARE(JobStatusNames(s), japanese);
        QCOMPARE(identInEnglish, ident);
    }

    void summaryText()
    {
        TJob outbox(&m_config);
        // These seven items take IDs 0 to 6, so the one under test gets 7 and shows as 007, padded
        // to three digits.
        for (int i = 0; i < 7; ++i)
            outbox.NewItem();
        TJobItem *item = outbox.NewItem();
        item->Comment = QStringLiteral("夜間");
        item->NumberList = {QStringLiteral("03-1234-5678"), QStringLiteral("090 1111 2222")};
        item->Status = jsPause;
        item->StartTime = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30)));
        item->EndTime = toTDateTime(QDateTime(QDate(2026, 5, 1), QTime(21, 5)));
        item->NextTime = toTDateTime(QDateTime(QDate(2026, 12, 24), QTime(0, 0)));
        item->CallCount = 4;
        // The summary shows whole minutes and drops the rest: 90 seconds appear as 1 minute.
        item->CallInterval = 90;
        item->OffHookTimeOut = 30;
        item->OpenningInterval = 600;
        item->OpenningCount = 2;
        QCOMPARE(item->SummaryText(),
                 QStringLiteral("ID: 007 コメント: 夜間\r\n"
                                "電話番号: 03-1234-5678,\"090 1111 2222\"\r\n"
                                "状態: 一時停止\r\n"
                                "期間: 5月1日 09:30 ～ 5月1日 21:05\r\n"
                                "コール回数:   4回 次回時刻: 12月24日 00:00\r\n"
                                "コール間隔:   1分 タイムアウト:  30秒\r\n"
                                "初回間隔:    10分 初回コール回数:   2回\r\n"
                                "【 メッセージ】\r\n"));
        // An English run writes the summary (of a notice mail) in English;
        // the values stay as they are.
        QVERIFY(Languages::use(Language::English));
        const QString english = item->SummaryText();
        QVERIFY(Languages::use(Language::Japanese));
        QCOMPARE(english,
                 QStringLiteral("ID: 007 Comment: 夜間\r\n"
                                "Numbers: 03-1234-5678,\"090 1111 2222\"\r\n"
                                "Status: Paused\r\n"
                                "Period: 05-01 09:30 to 05-01 21:05\r\n"
                                "Calls:   4 Next call: 12-24 00:00\r\n"
                                "Call interval:   1 min Time-out:  30 s\r\n"
                                "First interval:    10 min First calls:   2\r\n"
                                "[ Message ]\r\n"));
        // The message follows its heading as it is, with no line break added at the end.
        item->SpeechMessage = QStringLiteral("一行目\r\n二行目");
        QVERIFY(item->SummaryText().endsWith(QStringLiteral("【 メッセージ】\r\n一行目\r\n二行目")));

        // Runs until the ID 1234 has been given out, to show that the three-digit padding does not
        // shorten longer IDs.
        while (outbox.NextID() <= 1234)
            outbox.NewItem();
        QVERIFY(outbox.FindByID(1234)->SummaryText().startsWith(QStringLiteral("ID: 1234 ")));
    }

    // A job file or a client may carry any double as a date-time.
    void datesBeyondAnyCalendar_data()
    {
        QTest::addColumn<double>("days");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("beyond a 64-bit day count") << 1e300;
        // As a day count this still fits a 64-bit integer, so a range check on that alone would
        // let it through; as milliseconds it no longer fits.
        QTest::newRow("beyond any calendar, negative") << -1e17;
    }

    void datesBeyondAnyCalendar()
    {
        QFETCH(double, days);
        QVERIFY(!fromTDateTime(days).isValid());
        QCOMPARE(DateTimeText(days), QString());
        QCOMPARE(DateTimeText(46000.5), DateTimeText(toTDateTime(fromTDateTime(46000.5))));
    }

    // Each row is checked in both directions. An item with a blank, a comma or a quote is put in
    // quotes, and a quote inside is doubled. A single empty line is written as two quotes, because
    // an empty text already means an empty list.
    void commaText_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        QTest::newRow("numbers with blanks") << QStringList{QStringLiteral("03-1234-5678"), QStringLiteral("090 1111 2222")}
                                             << QStringLiteral("03-1234-5678,\"090 1111 2222\"");
        QTest::newRow("one empty line") << QStringList{QString()} << QStringLiteral("\"\"");
        QTest::newRow("empty list") << QStringList{} << QString();
        QTest::newRow("quote and comma") << QStringList{QStringLiteral("a\"b"), QStringLiteral("c,d"), QStringLiteral("e")}
                                         << QStringLiteral("\"a\"\"b\",\"c,d\",e");
        QTest::newRow("japanese") << QStringList{QStringLiteral("本社"), QStringLiteral("支店")} << QStringLiteral("本社,支店");
    }

    void commaText()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, text);
        QCOMPARE(CommaText(list), text);
        QCOMPARE(fromCommaText(text), list);
    }

    void fromCommaTextSplitting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("blanks separate") << QStringLiteral("03-1234-5678,090 1111 2222")
                                         << QStringList{QStringLiteral("03-1234-5678"), QStringLiteral("090"),
                                                        QStringLiteral("1111"), QStringLiteral("2222")};
        // An empty item between two commas counts, while the trailing comma in the next row adds
        // none.
        QTest::newRow("two commas") << QStringLiteral("a,,b") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
        QTest::newRow("trailing comma") << QStringLiteral("a,b,") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("leading blanks, comma blanks") << QStringLiteral("  a ,  b") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        // A NUL ends the text, as it ends a character string: nothing after it is read.
        const QString nul(QChar(u'\0'));
        QTest::newRow("NUL ends an item and the text") << QStringLiteral("a") + nul + QStringLiteral("b,c") << QStringList{QStringLiteral("a")};
        QTest::newRow("NUL after a comma") << QStringLiteral("a,") + nul + QStringLiteral("b") << QStringList{QStringLiteral("a")};
    }

    void fromCommaTextSplitting()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, list);
        QCOMPARE(fromCommaText(text), list);
    }

    void listIndexErrors()
    {
        TJob outbox(&m_config);
        TJobItem *a = outbox.NewItem();
        TJobItem *b = outbox.NewItem();
        // Gives the message of the list error that the call raises, or an empty text when there is
        // none. Other exceptions pass through.
        auto errorOf = [](auto f) {
            try {
                f();
            } catch (const EListError &e) {
                return e.message();
            }
            return QString();
        };
        // With two items the valid indexes are 0 and 1, so 2 is the first one outside.
        QCOMPARE(errorOf([&] { outbox.Items(2); }), QStringLiteral("リストのインデックスが範囲を超えています (2)"));
        QCOMPARE(errorOf([&] { a->SetIndex(-1); }), QStringLiteral("リストのインデックスが範囲を超えています (-1)"));
        // The refused SetIndex() has left the order alone.
        QCOMPARE(outbox.Items(0), a);

        a->SetIndex(1);
        QCOMPARE(outbox.Items(0), b);
        QCOMPARE(a->Index(), 1);
        QCOMPARE(b->Index(), 0);
    }

    void referencesBecomeNoneWhenTheItemGoes()
    {
        TJob outbox(&m_config), sent(&m_config);
        TJobItem *a = outbox.NewItem();
        TJobItem *b = outbox.NewItem();
        TJobItemRef refA(a);
        TJobItemRef copyA = refA;
        TJobItemRef refB(b);
        a->SetJob(&sent); // a move keeps the item
        QCOMPARE(refA.get(), a);
        refB = refA;      // no longer watches b
        // The index is looked up because the move of a has shifted b from 1 to 0.
        outbox.Delete(b->Index());
        QCOMPARE(refB.get(), a);
        {
            // Its destructor must end the watch; otherwise the Clear() below would write to a
            // reference that no longer exists.
            TJobItemRef shortLived(a); // gone before the item: nothing left behind
        }
        sent.Clear();
        // All three watch a by now, and each must be cleared, the copy as well as the reassigned
        // one.
        QVERIFY(!refA && !copyA && !refB);
    }
};

// The Q_OBJECT class is declared in a source file, so the code moc generates for it has to be
// included here, after the class.
QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"
