/*
 * Checks the binary job file, which holds a count and records for the outbox, then the same for
 * the sent list, each record being a run of named, tagged values. Many tests fill a Lists,
 * serialize it, read the bytes into a second one and compare; others build bytes by hand and look
 * at the values or the error text. The file tests add refused folders, full limits, files changed
 * during the read, and the read into a running Context. The read window and the read hook of
 * JobFile outlast a single call, so tests that set them reset them before their next check.
 */
#include "cp932duplicates.h"
#include "recordbuilder.h"

#include "context.h"
#include "datetime.h"
#include "job.h"
#include "jobfile.h"
#include "textcodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rec;

namespace {

// One text covers the ways in which data can end too early: a cut count, a cut record, or a length
// that promises more bytes than follow.
const QString ReadError = QStringLiteral("ストリームからの読み込みエラー");

// The error text that `f` raises, or an empty text when it raises none.
template<typename F>
QString errorOf(F f)
{
    // Only QuorlinError and what derives from it is turned into text. Another exception leaves
    // this function and is not taken for an expected error.
    try {
        f();
    } catch (const QuorlinError &e) {
        return e.message();
    }
    return QString();
}

struct Lists
{
    // Must stay the first member: both lists are built with its address, and members are built in
    // this order and destroyed in reverse, so it outlives them.
    TJobProp config = TJobProp::ConfigDefaults();
    TJob outbox{&config};
    TJob sent{&config};
};

// The job of the worked example: comment A, number 123, 2.5 to 3.0.
void fillExample(TJobItem &item)
{
    // The fields not set here keep what NewItem() gave them, and exampleRecord() spells those out
    // as well, such as jsStop and jeNone. The comment has to be set, since its default is the
    // current time as text.
    item.Comment = QStringLiteral("A");
    item.NumberList = {QStringLiteral("123")};
    item.StartTime = 2.5;
    item.NextTime = 2.5;
    item.EndTime = 3.0;
    item.CallInterval = 3600;
    item.OffHookTimeOut = 30;
    item.CallCount = 0;
}

QByteArray exampleRecord()
{
    // After the signature come the class name with its length byte and an empty object name, then
    // each property as a name and a tagged value. 06 01 41 is the one-byte text A, and 03 10 0E is
    // the 16-bit number 0E10, or 3600, low byte first. Tag 05 holds a ten-byte real: mantissa
    // A000000000000000 is 1.25 and exponent 4000 doubles it to 2.5. Empty texts and the empty log
    // have no entry. The order is part of the expected bytes.
    return hex("54 50 46 30") + hex("08") + "TJobItem" + hex("00")
        + hex("07") + "Comment" + hex("06 01 41")
        + hex("12") + "NumberList.Strings" + hex("01 06 03 31 32 33 00")
        + hex("09") + "StartTime" + hex("05 00 00 00 00 00 00 00 A0 00 40")
        + hex("07") + "EndTime" + hex("05 00 00 00 00 00 00 00 C0 00 40")
        + hex("0C") + "CallInterval" + hex("03 10 0E")
        + hex("0E") + "OffHookTimeOut" + hex("02 1E")
        + hex("08") + "NextTime" + hex("05 00 00 00 00 00 00 00 A0 00 40")
        + hex("12") + "CurrentNumberIndex" + hex("02 00")
        + hex("09") + "CallCount" + hex("02 00")
        + hex("06") + "Status" + hex("07 06 6A 73 53 74 6F 70")
        + hex("08") + "ExitCode" + hex("07 06 6A 65 4E 6F 6E 65")
        + hex("12") + "SpecializeOpenning" + hex("08")
        + hex("10") + "OpenningInterval" + hex("02 00")
        + hex("0D") + "OpenningCount" + hex("02 00")
        + hex("12") + "EnableEndingNotice" + hex("08")
        + hex("05") + "Index" + hex("02 00")
        + hex("00 00");
}

QByteArray readAll(const QString &name)
{
    // A file that cannot be opened reads as empty.
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &name, const QByteArray &data)
{
    // The QFile is closed on return, so buffered bytes are in the file before a caller lets
    // JobFile open it.
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The most address space this process has ever held (VmPeak), in KiB.
qint64 peakVirtualKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The line is a label, blanks, a number and a unit. Seven characters of label are cut off, and
    // the first word left is the number.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmPeak:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Many jobs with texts of many lengths, one of them longer than anything the
// reader holds at once, so that records and texts straddle every boundary.
QByteArray largeFile()
{
    // Built only from loop counters, so two calls under the same clock give the same bytes.
    Lists l;
    for (int i = 0; i < 3000; ++i) {
        TJobItem *item = l.outbox.NewItem();
        item->Comment = QStringLiteral("連絡 %1").arg(i);
        // The lengths repeat with different periods, 40, 300, 7 and 500, so the records vary in
        // size and start at uneven offsets. Zero lengths occur as well, which gives empty lines
        // inside lists.
        item->NumberList = {QString(i % 40, u'0'), QStringLiteral("sip:%1@example.org").arg(i)};
        item->Log = {QString(i % 300, u'記'), QString(i % 7, u'x')};
        item->SpeechMessage = QString(i % 500, u'音');
    }
    // Adds a text of 3 MiB in the middle of the file, with ordinary records before and after it.
    l.outbox.Items(1500)->Log.append(QString(3 << 20, u'z'));
    return JobFile::Serialize(l.outbox, l.sent);
}

} // namespace

class TestJobFile : public QObject
{
    Q_OBJECT

private slots:
    void init() { setClock([] { return 46000.5; }); }
    void cleanup() { setClock({}); }

    void workedExample()
    {
        Lists l;
        fillExample(*l.outbox.NewItem());
        const QByteArray expected = exampleRecord();
        // Checks the hand-made bytes first, so that a slip in them is not taken for a fault of the
        // writer.
        QCOMPARE(expected.size(), 294);
        QCOMPARE(JobFile::Serialize(l.outbox, l.sent), hex("01 00 00 00") + expected + hex("00 00 00 00"));

        Lists back;
        JobFile::Deserialize(hex("01 00 00 00") + expected + hex("00 00 00 00"), back.outbox, back.sent);
        QCOMPARE(back.outbox.Count(), 1);
        const TJobItem *item = back.outbox.Items(0);
        QCOMPARE(item->Comment, QStringLiteral("A"));
        QCOMPARE(item->NumberList, QStringList{QStringLiteral("123")});
        QCOMPARE(item->StartTime, 2.5);
        QCOMPARE(item->EndTime, 3.0);
        QCOMPARE(item->NextTime, 2.5);
        QCOMPARE(item->CallInterval, 3600);
        QCOMPARE(item->OffHookTimeOut, 30);
        QCOMPARE(item->CallCount, 0);
    }

    // Reading replaces the content of the lists: each holds one job before the read and none after
    // it. The eight bytes are two 32-bit counts of zero.
    void emptyListsAreEightZeroBytes()
    {
        Lists l;
        QCOMPARE(JobFile::Serialize(l.outbox, l.sent), QByteArray(8, '\0'));
        l.outbox.NewItem();
        l.sent.NewItem();
        JobFile::Deserialize(QByteArray(8, '\0'), l.outbox, l.sent);
        QCOMPARE(l.outbox.Count(), 0);
        QCOMPARE(l.sent.Count(), 0);
    }

    // The writer takes the smallest tag that holds the number: 02 for one byte, 03 for two, 04 for
    // four, low byte first. The rows sit on both sides of each limit. For example, 128 no longer
    // fits a signed byte and becomes 0080, stored as 80 00, while -129 is FF7F, stored as 7F FF.
    void valueTags_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("int8 max") << 127 << hex("02 7F");
        QTest::newRow("int8 min") << -128 << hex("02 80");
        QTest::newRow("int16 from 128") << 128 << hex("03 80 00");
        QTest::newRow("int16 below -128") << -129 << hex("03 7F FF");
        QTest::newRow("int16 min") << -32768 << hex("03 00 80");
        QTest::newRow("int32 from 32768") << 32768 << hex("04 00 80 00 00");
        QTest::newRow("int32 min") << std::numeric_limits<int32_t>::min() << hex("04 00 00 00 80");
    }

    void valueTags()
    {
        QFETCH(int, value);
        QFETCH(QByteArray, bytes);
        Lists l;
        l.outbox.NewItem()->OffHookTimeOut = value;
        const QByteArray data = JobFile::Serialize(l.outbox, l.sent);
        // 0E is the length of the name. The 08 at the end is the length byte of the next name,
        // NextTime; it pins down where the value stops, so a wider encoding would not match.
        QVERIFY(data.contains(QByteArray("\x0eOffHookTimeOut") + bytes + '\x08'));
        Lists back;
        JobFile::Deserialize(data, back.outbox, back.sent);
        QCOMPARE(back.outbox.Items(0)->OffHookTimeOut, value);
    }

    // The tag depends on the encoded bytes and not on the characters. あ takes two bytes in CP932,
    // so 127 of them and an x make 255 bytes and still fit the short tag 06, whose length is one
    // byte. 128 of them make 256 bytes and need tag 0C with a 32-bit length, 00 01 00 00.
    void textTagByByteLength_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("255 ascii bytes") << QString(255, u'x') << hex("06 FF");
        QTest::newRow("256 ascii bytes") << QString(256, u'x') << hex("0C 00 01 00 00");
        QTest::newRow("300 bytes") << QString(300, u'x') << hex("0C 2C 01 00 00");
        QTest::newRow("255 bytes, 128 chars") << QString(127, u'あ') + u'x' << hex("06 FF");
        QTest::newRow("256 bytes, 128 chars") << QString(128, u'あ') << hex("0C 00 01 00 00");
    }

    void textTagByByteLength()
    {
        QFETCH(QString, comment);
        QFETCH(QByteArray, header);
        Lists l;
        l.outbox.NewItem()->Comment = comment;
        const QByteArray data = JobFile::Serialize(l.outbox, l.sent);
        // The literal is split after the escape because C is a hex digit and would be read as part
        // of it.
        QVERIFY(data.contains(QByteArray("\x07" "Comment") + header + toAnsi(comment)));
        Lists back;
        JobFile::Deserialize(data, back.outbox, back.sent);
        QCOMPARE(back.outbox.Items(0)->Comment, comment);
    }

    void extendedReal_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("typical") << 46000.520833333336;
        QTest::newRow("negative") << -693593.75;
        // The ten-byte format has a wider exponent range, so even this value has an exact form
        // there.
        QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
        QTest::newRow("largest") << std::numeric_limits<double>::max();
        QTest::newRow("infinity") << -std::numeric_limits<double>::infinity();
    }

    void extendedReal()
    {
        QFETCH(double, value);
        const auto ext = JobFile::toExtended(value);
        QCOMPARE(JobFile::fromExtended(ext.data()), value);
        // The x87 format is this platform's long double: the widening must be exact.
        long double wide = 0;
        // Only ten bytes of a long double carry the value here; the rest is padding, which the
        // assignment of 0 above does not need to match.
        std::memcpy(&wide, ext.data(), 10);
        QCOMPARE(wide, static_cast<long double>(value));
    }

    void extendedRealRoundsToNearest_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("expected");
        // The doubles next to 1.0 are the possible results for the rows that lie just above it.
        const double one = 1.0, next = std::nextafter(1.0, 2.0);
        // 1.0 is mantissa 8000000000000000, exponent 3FFF; a double keeps the top 53 bits.
        QTest::newRow("below half") << hex("FF 03 00 00 00 00 00 80 FF 3F") << one;
        // The mantissa has 64 bits and 11 of them are dropped, so half a step is 400 in hex. The
        // row above has 3FF and goes down; this one is exactly half, and the kept part is even, so
        // it stays at 1.0.
        QTest::newRow("tie to even (down)") << hex("00 04 00 00 00 00 00 80 FF 3F") << one;
        QTest::newRow("above half") << hex("01 04 00 00 00 00 00 80 FF 3F") << next;
        // C00 is one whole step of 800 and a half of 400. The kept part is odd, so the tie goes
        // up, to two steps above 1.0.
        QTest::newRow("tie to even (up)") << hex("00 0C 00 00 00 00 00 80 FF 3F") << std::nextafter(next, 2.0);
        // Rounding up overflows the mantissa, and the carry has to raise the exponent: a value
        // just below 2 becomes 2.0.
        QTest::newRow("all ones carry") << hex("FF FF FF FF FF FF FF FF FF 3F") << 2.0;
        // The exponents of this row and the next lie far outside the range of a double, one above
        // it and one below.
        QTest::newRow("too large") << hex("00 00 00 00 00 00 00 80 FE 7F") << std::numeric_limits<double>::infinity();
        QTest::newRow("too small") << hex("00 00 00 00 00 00 00 80 01 00") << 0.0;
        // The top bit of C000 is the sign, which leaves exponent 4000; mantissa C000000000000000
        // is 1.5, doubled to 3.
        QTest::newRow("negative") << hex("00 00 00 00 00 00 00 C0 00 C0") << -3.0;
    }

    void extendedRealRoundsToNearest()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, expected);
        QCOMPARE(JobFile::fromExtended(reinterpret_cast<const uint8_t *>(bytes.constData())), expected);
    }

    // The position 5 behind the prefix byte F2 moves nothing. The first record ends up at index 1
    // only because the Index entry of the second puts that one in front.
    void readerAcceptsVariants()
    {
        // Integers for date-times, the F0+ prefix, names and identifiers in any case, Index moves.
        const QByteArray first = QByteArray("TPF0", 4) + hex("F2 02 05") + shortString("TJobItem") + hex("00")
            + entry("comment", text("first")) + entry("StartTime", int8(3)) + entry("endtime", hex("04 A0 86 01 00"))
            + entry("STATUS", ident("JSSTART")) + entry("exitcode", ident("jeCALLER"))
            + entry("numberlist.strings", strings({"1", "2"})) + entry("EnableEndingNotice", hex("09")) + hex("00 00");
        const QByteArray second = record(entry("Comment", text("second")) + entry("Index", int8(0)));
        Lists l;
        JobFile::Deserialize(file({first, second}), l.outbox, l.sent);
        QCOMPARE(l.outbox.Count(), 2);
        QCOMPARE(l.outbox.Items(0)->Comment, QStringLiteral("second"));
        const TJobItem *a = l.outbox.Items(1);
        QCOMPARE(a->Comment, QStringLiteral("first"));
        QCOMPARE(a->StartTime, 3.0);
        // A0 86 01 00 is 000186A0 with the low byte first, which is 100000.
        QCOMPARE(a->EndTime, 100000.0);
        QCOMPARE(a->Status, jsStart);
        QCOMPARE(a->ExitCode, jeCaller);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(a->NumberList, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QVERIFY(a->EnableEndingNotice);
        QCOMPARE(a->CallCount, 1); // no CallCount entry
    }

    // A damaged length takes no memory for the text it promises. Runs before the
    // failure table: a read that took the memory there would hide it here.
    void bogusTextLengthTakesNoMemory()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quorlin.job"));
        // The length claims 2^31-1 bytes, but only the five of "short" and the end of the file
        // follow.
        QVERIFY(writeAll(name, file({record(entry("Comment", hex("0C FF FF FF 7F") + "short"))})));
        // VmPeak never falls, so the difference shows whether the read pushed the process to a new
        // high. The allowance of 256 MiB is far below the 2 GiB the length claims.
        const qint64 before = peakVirtualKiB();
        Lists l;
        QCOMPARE(errorOf([&] { JobFile::Read(l.outbox, l.sent, name); }), ReadError);
        QVERIFY2(peakVirtualKiB() - before < 256 * 1024, qPrintable(QString::number(peakVirtualKiB() - before)));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");
        const QByteArray good = exampleRecord();
        QTest::newRow("count cut off") << hex("01 00 00") << ReadError;
        // Four zero bytes are a complete outbox count; the data ends where the sent count should
        // start.
        QTest::newRow("second count missing") << file({}).left(4) << ReadError;
        // Four bytes of count leave 96 of the 294 bytes of the record, so the cut falls among its
        // properties.
        QTest::newRow("record cut off") << file({good}).left(100) << ReadError;
        QTest::newRow("long text longer than the data") << file({record(entry("Comment", hex("0C 10 00 00 00") + "short"))})
                                                         << ReadError;
        QTest::newRow("signature") << file({"TPF1" + good.mid(4)}) << QStringLiteral("不正なストリーム フォーマット");
        QTest::newRow("unknown name") << file({record(entry("Colour", int8(1)))}) << QStringLiteral("プロパティが存在しません");
        // Comment is a known name, but it is a plain text and has nothing called Strings below it.
        QTest::newRow("unknown sub-property") << file({record(entry("Comment.Strings", strings({})))})
                                              << QStringLiteral("プロパティが存在しません");
        // The name is known but cannot be set from a file, so it gets an error of its own.
        QTest::newRow("ID") << file({record(entry("ID", int8(1)))}) << QStringLiteral("プロパティは書き込み禁止です");
        QTest::newRow("text for integer") << file({record(entry("CallInterval", text("60")))})
                                          << QStringLiteral("不正なプロパティの値です");
        QTest::newRow("integer for text") << file({record(entry("Comment", int8(1)))}) << QStringLiteral("不正なプロパティの値です");
        QTest::newRow("unknown identifier") << file({record(entry("Status", ident("jsRunning")))})
                                            << QStringLiteral("不正なプロパティの値です");
        QTest::newRow("identifier for Boolean") << file({record(entry("SpecializeOpenning", ident("True")))})
                                                << QStringLiteral("不正なプロパティの値です");
        // 01 opens the list, 02 05 is the integer 5 where a text is due, and 00 closes it.
        QTest::newRow("non-text line") << file({record(entry("Log.Strings", hex("01 02 05 00")))})
                                       << QStringLiteral("不正なプロパティの値です");
        // The record is the only one in its list, so 0 is the only valid index.
        QTest::newRow("Index outside") << file({record(entry("Index", int8(5)))})
                                       << QStringLiteral("リストのインデックスが範囲を超えています (5)");
        // Counts and lengths that promise more than the file holds.
        QTest::newRow("more records counted than there are") << int32(3) + good << ReadError;
        // The count is wrong but the first record is good, so the error comes from running out of
        // data after that record.
        QTest::newRow("count of 2^31-1") << int32(0x7FFFFFFF) + good << ReadError;
        QTest::newRow("long text of 2 GB") << file({record(entry("Comment", hex("0C FF FF FF 7F") + "short"))})
                                           << ReadError;
        // 00 00 00 80 is -2^31 as a signed number; it must be refused before it is used as a size.
        QTest::newRow("negative text length") << file({record(entry("Comment", hex("0C 00 00 00 80") + "x"))})
                                              << ReadError;
        QTest::newRow("list of 2 GB texts") << file({record(entry("Log.Strings", hex("01 0C FF FF FF 7F 0C FF FF FF 7F")))})
                                            << ReadError;
    }

    // Each failure as the operator sees it, from memory and from a file (the
    // start-up and the Open command), also when the file comes in small windows.
    void failures()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, error);
        Lists l;
        QCOMPARE(errorOf([&] { JobFile::Deserialize(data, l.outbox, l.sent); }), error);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quorlin.job"));
        QVERIFY(writeAll(name, data));
        // Zero is also the value the window is reset to. With five bytes, names, lengths and
        // ten-byte reals are split between windows, and the errors must still be the same.
        for (const qsizetype window : {qsizetype(0), qsizetype(5)}) {
            JobFile::setReadWindowSize(window);
            Lists fromFile;
            // The error is kept in a variable so that the window size is reset before QCOMPARE can
            // leave the function.
            const QString raised = errorOf([&] { JobFile::Read(fromFile.outbox, fromFile.sent, name); });
            JobFile::setReadWindowSize(0);
            QCOMPARE(raised, error);
        }
    }


    // Reading into plain lists does not roll back: each list is emptied when its own part begins,
    // then filled record by record. A caller who needs all or nothing has to read into spare lists
    // first.
    void failedReadKeepsWhatWasRead()
    {
        const QByteArray first = record(entry("Comment", text("first")));
        const QByteArray broken = record(entry("Comment", text("second")) + entry("Colour", int8(1)));

        // Failure among the outbox records: the sent list has not been emptied yet.
        Lists l;
        l.outbox.NewItem()->Comment = QStringLiteral("old outbox");
        l.sent.NewItem()->Comment = QStringLiteral("old sent");
        QVERIFY(!errorOf([&] { JobFile::Deserialize(file({first, broken}), l.outbox, l.sent); }).isEmpty());
        // The broken record counts too: its item was added before its properties were read, and
        // the comment ahead of the unknown name is already set.
        QCOMPARE(l.outbox.Count(), 2);
        QCOMPARE(l.outbox.Items(0)->Comment, QStringLiteral("first"));
        QCOMPARE(l.outbox.Items(1)->Comment, QStringLiteral("second"));
        QCOMPARE(l.sent.Count(), 1);
        QCOMPARE(l.sent.Items(0)->Comment, QStringLiteral("old sent"));

        // Failure among the sent records: the outbox holds the new jobs.
        QVERIFY(!errorOf([&] { JobFile::Deserialize(file({first}, {broken}), l.outbox, l.sent); }).isEmpty());
        // This time the outbox part was read in full and replaced the two jobs left by the first
        // failure. The sent list was emptied, then got the half-read job.
        QCOMPARE(l.outbox.Count(), 1);
        QCOMPARE(l.outbox.Items(0)->Comment, QStringLiteral("first"));
        QCOMPARE(l.sent.Count(), 1);
        QCOMPARE(l.sent.Items(0)->Comment, QStringLiteral("second"));

        // A list that fails part way keeps the lines read before the bad value.
        const QByteArray badLine = record(entry("Log.Strings", hex("01") + text("one") + text("two") + hex("02 05 00")));
        QCOMPARE(errorOf([&] { JobFile::Deserialize(file({badLine}), l.outbox, l.sent); }),
                 QStringLiteral("不正なプロパティの値です"));
        QCOMPARE(l.outbox.Count(), 1);
        QCOMPARE(l.outbox.Items(0)->Log, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    }

    // A count of 1 is what a record without the entry stands for, so the writer drops it and the
    // reader puts it back. A new item has 0, so that value has to be written out.
    void callCountOneIsLeftOut()
    {
        Lists l;
        l.outbox.NewItem()->CallCount = 1;
        l.outbox.NewItem()->CallCount = 2;
        const QByteArray data = JobFile::Serialize(l.outbox, l.sent);
        // The single match comes from the second job, whose count is 2.
        QCOMPARE(data.count("CallCount"), 1);
        Lists back;
        JobFile::Deserialize(data, back.outbox, back.sent);
        QCOMPARE(back.outbox.Items(0)->CallCount, 1);
        QCOMPARE(back.outbox.Items(1)->CallCount, 2);
    }

    void notStoredFieldsComeFromTheRead()
    {
        Lists l;
        TJobItem *item = l.outbox.NewItem();
        // An empty comment has no entry in the file, so the reader cannot tell it from a missing
        // one and keeps the default of the new item.
        item->Comment.clear();
        item->WaveMessages.ReadyMessage = {QStringLiteral("saved ready")};
        item->SpeechMessage = QStringLiteral("本日は\r\n点検日です");
        const QByteArray data = JobFile::Serialize(l.outbox, l.sent);
        QVERIFY(!data.contains("Comment"));

        // A clock different from the one at the write shows that the comment is made at the read.
        // cleanup() removes it even if a check fails.
        setClock([] { return 46001.75; });
        Lists back;
        back.config.WaveMessages.ReadyMessage = {QStringLiteral("config ready")};
        back.config.WaveMessages.MainMessage = {QStringLiteral("config main")};
        JobFile::Deserialize(data, back.outbox, back.sent);
        const TJobItem *read = back.outbox.Items(0);
        QCOMPARE(read->Comment, DateTimeText(46001.75));
        // Wave messages are not in the file: they come from the configuration of the list that is
        // read into, and "saved ready" is lost.
        QCOMPARE(read->WaveMessages, back.config.WaveMessages);
        QCOMPARE(read->SpeechMessage, item->SpeechMessage);
    }

    // Gives the stored properties values that differ from the defaults, including a negative date,
    // an empty line in a list and a log line of 800 bytes that needs the long tag.
    void writtenFileReadsBackToSameBytes()
    {
        Lists l;
        for (int i = 0; i < 3; ++i) {
            TJobItem *item = l.outbox.NewItem();
            item->Comment = QStringLiteral("夜間連絡 ｱｲｳ %1").arg(i);
            item->NumberList = {QStringLiteral("03-1234-5678"), QString(), QStringLiteral("sip:a@b")};
            item->StartTime = 46000.123456789 + i;
            item->EndTime = -1.5;
            item->NextTime = 46000.25 + i;
            item->CallInterval = 100000;
            item->OffHookTimeOut = -5;
            item->CurrentNumberIndex = 2;
            item->CallCount = i;
            item->Status = TJobStatus(i);
            item->ExitCode = TJobExitCode(i + 1);
            item->Log = {QStringLiteral("2025/12/09 12時00分00秒 コールを開始します"), QString(400, u'長')};
            item->SpeechMessage = QString(200, u'x');
            item->SpecializeOpenning = true;
            item->OpenningInterval = 600;
            item->OpenningCount = 2;
            item->EnableEndingNotice = true;
            item->EndingMailAddress = QStringLiteral("duty@example.org");
        }
        // The move leaves jobs 0 and 2 in the outbox, so both parts of the file hold records.
        l.outbox.Items(1)->SetJob(&l.sent);
        const QByteArray data = JobFile::Serialize(l.outbox, l.sent);

        Lists back;
        JobFile::Deserialize(data, back.outbox, back.sent);
        // Equal bytes alone would not reveal a property that the writer leaves out both times, so
        // the fields are compared as well.
        QCOMPARE(JobFile::Serialize(back.outbox, back.sent), data);
        QCOMPARE(back.outbox.Count(), 2);
        QCOMPARE(back.sent.Count(), 1);
        const TJobItem *a = l.sent.Items(0), *b = back.sent.Items(0);
        QCOMPARE(b->Comment, a->Comment);
        QCOMPARE(b->NumberList, a->NumberList);
        QCOMPARE(b->StartTime, a->StartTime);
        QCOMPARE(b->EndTime, a->EndTime);
        QCOMPARE(b->Log, a->Log);
        QCOMPARE(b->ExitCode, a->ExitCode);
        QCOMPARE(b->Status, a->Status);
        QCOMPARE(b->OffHookTimeOut, a->OffHookTimeOut);
        QCOMPARE(b->EndingMailAddress, a->EndingMailAddress);
        QCOMPARE(b->NextTime, a->NextTime);
        QCOMPARE(b->SpeechMessage, a->SpeechMessage);
    }

    void fileReadAndWrite()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quorlin.job"));
        Lists l;
        fillExample(*l.outbox.NewItem());
        JobFile::Write(l.outbox, l.sent, name);
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), JobFile::Serialize(l.outbox, l.sent));
        // The job file is the only one left in the folder: the write leaves no helper file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Quorlin.job")});

        // IDs continue after a read; they do not restart at 0.
        Lists back;
        // Takes ID 0 and is removed by the read, so the job from the file gets 1.
        back.outbox.NewItem();
        JobFile::Read(back.outbox, back.sent, name);
        QCOMPARE(back.outbox.Count(), 1);
        QCOMPARE(back.outbox.Items(0)->ID(), 1);

        // A file that does not exist changes nothing.
        JobFile::Read(back.outbox, back.sent, dir.filePath(QStringLiteral("none.job")));
        QCOMPARE(back.outbox.Count(), 1);

        // A folder exists but cannot be opened as a file, which is an error, unlike a missing
        // file. The message carries the path.
        QCOMPARE(errorOf([&] { JobFile::Read(back.outbox, back.sent, dir.path()); }),
                 QStringLiteral("ファイル %1 は開けません").arg(dir.path()));
        // A path below an ordinary file cannot be created by any user, so this also fails in a
        // privileged run.
        const QString inFile = name + QStringLiteral("/x.job");
        QCOMPARE(errorOf([&] { JobFile::Write(l.outbox, l.sent, inFile); }),
                 QStringLiteral("ファイル %1 を作成できません").arg(inFile));
        // An empty file ends before the first count.
        QFile empty(dir.filePath(QStringLiteral("empty.job")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QCOMPARE(errorOf([&] { JobFile::Read(back.outbox, back.sent, empty.fileName()); }), ReadError);
    }

    void aFolderThatRefusesNewFilesLeavesTheFileAsItWas()
    {
        // The job file is writable, its folder is not: the save must fail
        // rather than cut the file and write it in place, where a full disk or
        // a kill would leave it half written.
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quorlin.job"));
        const QByteArray oldContent("old content, longer than eight bytes");
        QVERIFY(writeAll(name, oldContent));
        // Everyone may write the file itself, so that only the folder, which can be entered and
        // listed but takes no new entries, stands in the way. Both rights matter because the child
        // may run as another user.
        QVERIFY(::chmod(QFile::encodeName(name).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);

        Lists l; // two empty lists: eight zero bytes
        // A privileged user may write to any folder: the save runs as an
        // ordinary one, in a child process. It reports the error it got.
        int pipeFds[2];
        // The pipe has to exist before the fork, so that both processes hold its ends.
        QVERIFY(::pipe(pipeFds) == 0);
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        // The child leaves through _exit() on every path. A normal return would run the remaining
        // tests a second time and let the destructor of its QTemporaryDir delete the folder the
        // parent still uses.
        if (pid == 0) {
            ::close(pipeFds[0]);
            // The group is changed first, because after giving up the user ID the process may no
            // longer change it. Exit code 3 tells the parent that this step failed.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            QByteArray report = "saved";
            try {
                JobFile::Write(l.outbox, l.sent, name);
            } catch (const QuorlinError &e) {
                // The line break separates the message from the reason. "saved" contains none, so
                // the parent can tell a save that went through by the number of parts.
                report = (e.message() + u'\n' + e.reason()).toUtf8();
            }
            [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], report.constData(), size_t(report.size()));
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        // The parent has closed its own write end, so read() returns 0 once the child is gone;
        // with that end open the loop would wait for ever.
        QByteArray report;
        char buf[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            report.append(buf, n);
        ::close(pipeFds[0]);
        int wstatus = 0;
        QCOMPARE(::waitpid(pid, &wstatus, 0), pid);
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        // The folder is writable again at this point, so QTemporaryDir can remove it even if one
        // of the checks below fails.
        QCOMPARE(WEXITSTATUS(wstatus), 0);
        const QStringList parts = QString::fromUtf8(report).split(u'\n');
        QCOMPARE(parts.size(), 2);
        // The user's text stays the fixed one; the system's reason comes beside it.
        QCOMPARE(parts.at(0), QStringLiteral("ファイル %1 を作成できません").arg(name));
        QVERIFY2(parts.at(1).contains(QStringLiteral("denied"), Qt::CaseInsensitive), qPrintable(parts.at(1)));
        // The old content must be there in full, not cut to the eight bytes of the two empty
        // lists.
        QCOMPARE(readAll(name), oldContent);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Quorlin.job")});
    }

    void failedWriteLeavesTheOldFile()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quorlin.job"));
        Lists l;
        fillExample(*l.outbox.NewItem());
        JobFile::Write(l.outbox, l.sent, name);
        const QByteArray old = JobFile::Serialize(l.outbox, l.sent);

        // Two thousand texts of 200 bytes make at least 400 KB, well past the limit of 64 KiB set
        // below, so the write starts normally and stops part way.
        for (int i = 0; i < 2000; ++i)
            l.outbox.NewItem()->SpeechMessage = QString(200, u'x');
        // A file-size limit makes the write fail part way, even for a privileged user.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // The default action of this signal ends the process. When it is ignored, the write call
        // returns an error instead, which JobFile can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays, so the old value can be restored
        // without special rights.
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        const QString error = errorOf([&] { JobFile::Write(l.outbox, l.sent, name); });
        // Both settings are restored before the first check, since a failed check returns at once
        // and would leave the limit on for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(error, QStringLiteral("ストリームへの書き込みエラー"));
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Neither the old bytes nor the folder listing may show a trace of the attempt.
        QCOMPARE(f.readAll(), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Quorlin.job")});
    }

    // CP932 has several codes for some characters. A text read from the file is
    // written back with its own codes, not with the ones encoding would choose.
    void duplicateCodesKeepTheirBytes()
    {
        // These codes supply the texts of the test; the three looked for below make sure that
        // known ones are among them.
        const QList<QList<QByteArray>> groups = cp932::duplicateGroups();
        const QByteArray all = cp932::allDuplicateCodes(groups);
        for (const char *code : {"\x87\x90", "\xed\x40", "\xfa\x54"})
            QVERIFY2(all.contains(code), code);
        // Without this condition a reader that simply decodes and encodes again would pass too.
        QVERIFY(toAnsi(fromAnsi(all)) != all); // the fault this guards against

        QList<QByteArray> lines; // one group a line
        for (const QList<QByteArray> &group : groups)
            lines.append(group.join());
        // The first record puts the codes into each kind of text: plain texts, the numbers and the
        // log. The second has 255 bytes, the longest text the short tag takes, and single codes on
        // their own.
        const QByteArray data = file({recordWithTexts(all, lines, lines, all, all)},
                                     {recordWithTexts(all.left(255), {all}, {"\xed\x40"}, "\x87\x90", "\xfa\x54")});

        // In memory, and through a file as a start and a quit go.
        Lists l;
        JobFile::Deserialize(data, l.outbox, l.sent);
        // The records list the properties in the order the writer uses, so the whole file can be
        // compared byte for byte.
        QCOMPARE(JobFile::Serialize(l.outbox, l.sent), data);

        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.job")), out = dir.filePath(QStringLiteral("out.job"));
        QVERIFY(writeAll(in, data));
        Lists f;
        JobFile::Read(f.outbox, f.sent, in);
        JobFile::Write(f.outbox, f.sent, out);
        QCOMPARE(readAll(out), data);

        // Shown, each code is its character.
        const TJobItem *item = f.outbox.Items(0);
        // These texts keep the bytes they were read with beside what they show, so both views are
        // checked.
        QCOMPARE(item->Comment.toString(), fromAnsi(all));
        QCOMPARE(item->Comment.bytes(), all);
        QCOMPARE(item->Log.toStringList().join(QString()), fromAnsi(all));
        QCOMPARE(f.sent.Items(0)->SpeechMessage.toString(), QStringLiteral("≒"));
    }

    void largeFileReadsBackToTheSameBytes()
    {
        const QByteArray data = largeFile();
        // Makes sure that the data is still large enough for the test if largeFile() is changed.
        QVERIFY(data.size() > 4 << 20);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quorlin.job"));
        QVERIFY(writeAll(name, data));
        Lists l;
        JobFile::Read(l.outbox, l.sent, name);
        QCOMPARE(l.outbox.Count(), 3000);
        // The size counts characters; the long text is plain ASCII, so it equals the bytes.
        QCOMPARE(l.outbox.Items(1500)->Log.last().size(), 3 << 20);
        QVERIFY(JobFile::Serialize(l.outbox, l.sent) == data);
    }

    // Another program may shorten or rewrite the file while it is read: the read
    // ends with a read error or reads what is there, and never crashes.
    void fileChangedWhileRead_data()
    {
        QTest::addColumn<qsizetype>("sizeAtOpen");
        QTest::addColumn<qsizetype>("sizeRead");
        QTest::addColumn<QString>("error");
        // Qt calls a data function before init(), so the clock is not fixed here. Only the size is
        // used, and a date takes ten bytes whatever its value.
        const qsizetype full = largeFile().size();
        QTest::newRow("cut to nothing") << full << qsizetype(0) << ReadError;
        QTest::newRow("cut in the first window") << full << qsizetype(4000) << ReadError;
        QTest::newRow("cut in the long text") << full << full / 2 << ReadError;
        QTest::newRow("cut before the last byte") << full << full - 1 << ReadError;
        // The file has 5000 bytes when opened and is complete before they are read. The read goes
        // by what it finds, not by the size at opening, so it succeeds.
        QTest::newRow("grown to its full size") << qsizetype(5000) << full << QString();
    }

    void fileChangedWhileRead()
    {
        QFETCH(qsizetype, sizeAtOpen);
        QFETCH(qsizetype, sizeRead);
        QFETCH(QString, error);
        const QByteArray data = largeFile();
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quorlin.job"));
        QVERIFY(writeAll(name, data.left(sizeAtOpen)));
        // JobFile::Read() calls the hook, which changes the file between opening and reading. It
        // refers to local variables, so it must be removed before this function returns, and that
        // is done ahead of the first check.
        JobFile::setReadHook([&] {
            if (sizeRead > sizeAtOpen)
                QVERIFY(writeAll(name, data));
            else
                QVERIFY(QFile::resize(name, sizeRead));
        });
        Lists l;
        const QString raised = errorOf([&] { JobFile::Read(l.outbox, l.sent, name); });
        JobFile::setReadHook({});
        QCOMPARE(raised, error);
        // Only the row in which the file grows ends without an error, and it must yield all the
        // data.
        if (error.isEmpty())
            QVERIFY(JobFile::Serialize(l.outbox, l.sent) == data);
    }

    void readDuringTheRunDropsOrphanedCopies()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("Quorlin.job"));
        {
            Lists l;
            fillExample(*l.outbox.NewItem());
            JobFile::Write(l.outbox, l.sent, name);
        }

        struct CountingView : HeadlessView
        {
            // Counts how often a read asks for the lists to be drawn again: once for a good read,
            // not at all for a failed one.
            int refreshes = 0;
            void RefreshView() override { ++refreshes; }
        } view;
        // Declared after the view, so it is destroyed first and does not outlive the view it was
        // given.
        Context ctx;
        ctx.setView(&view);
        TJobItem *called = ctx.OutboxJobs.NewItem();
        TJobItem *waiting = ctx.SentJobs.NewItem();
        ctx.SendQueue.Enqueue(called);
        ctx.SendQueue.Enqueue(waiting);
        // The copy of the first job plays the call in progress; the copy of the second is only
        // waiting.
        ctx.CurrentItem = ctx.SendQueue.Items(0);

        JobFile::Read(ctx, name);
        QCOMPARE(view.refreshes, 1);
        // The read destroys both original jobs. The waiting copy goes with its job, while the
        // current one stays without a parent, because a call may still be using it.
        QCOMPARE(ctx.SendQueue.Count(), 1);
        QCOMPARE(ctx.SendQueue.Items(0), ctx.CurrentItem);
        QCOMPARE(ctx.CurrentItem->Parent(), nullptr);
        QCOMPARE(ctx.OutboxJobs.Count(), 1);
        // The first job had ID 0 in this list, and the counter went on from there.
        QCOMPARE(ctx.OutboxJobs.Items(0)->ID(), 1);
        QCOMPARE(ctx.SentJobs.Count(), 0);

        // A read that fails, in the outbox part or in the sent part, changes
        // nothing: both lists and the copies keep what they had.
        TJobItem *sentJob = ctx.SentJobs.NewItem();
        TJobItem *outboxJob = ctx.OutboxJobs.Items(0);
        ctx.SendQueue.Enqueue(sentJob);
        ctx.SendQueue.Enqueue(outboxJob);
        // The first content fails in the outbox part; the second has a good outbox record and
        // fails in the sent part, when new jobs have already been read.
        for (const QByteArray &content : {file({record(entry("Colour", int8(1)))}),
                                          file({record(entry("Comment", text("read")))}, {record(entry("Colour", int8(1)))})}) {
            QFile damaged(name);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(content);
            damaged.close();
            QVERIFY(!errorOf([&] { JobFile::Read(ctx, name); }).isEmpty());
            QCOMPARE(view.refreshes, 1);
            QCOMPARE(ctx.OutboxJobs.Count(), 1);
            // The pointers are compared, so the jobs must be the same objects and not equal ones
            // read again; the copies in the queue point to them.
            QCOMPARE(ctx.OutboxJobs.Items(0), outboxJob);
            QCOMPARE(ctx.SentJobs.Count(), 1);
            QCOMPARE(ctx.SentJobs.Items(0), sentJob);
            // The current copy without a parent and the two added since the good read.
            QCOMPARE(ctx.SendQueue.Count(), 3);
            QCOMPARE(ctx.SendQueue.Items(1)->Parent(), sentJob);
            QCOMPARE(ctx.SendQueue.Items(2)->Parent(), outboxJob);
        }
        ctx.CurrentItem = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestJobFile)
#include "tst_jobfile.moc"
