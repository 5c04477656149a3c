/*
 * Pins down the conversion between Unicode text and the Shift-JIS code page, and the string type
 * that stores the encoded bytes. Text without a code becomes "?", while bytes that cannot be
 * decoded must survive a trip through text and back. The later tests cover what follows from
 * keeping bytes: comparison by byte, appending without re-encoding, and slices sharing one buffer.
 * The last two check date text and a replaceable clock, which is global state that its test has to
 * put back.
 */
#include "ansistring.h"
#include "datetime.h"
#include "textcodec.h"

#include <QTest>

class TestTextCodec : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("090-1111") << QByteArray("090-1111");
        QTest::newRow("kanji") << QStringLiteral("日本") << QByteArray("\x93\xfa\x96\x7b");
        // Both characters end in 0x5C, the ASCII backslash, so a trail byte must not be taken for
        // a character of its own.
        QTest::newRow("kana with 0x5C trail") << QStringLiteral("ソ表") << QByteArray("\x83\x5c\x95\x5c");
        QTest::newRow("half-width katakana") << QStringLiteral("ｱｲｳ") << QByteArray("\xb1\xb2\xb3");
        // The literal is split because a hex escape takes in every hex digit that follows: "\xb11"
        // would be one escape.
        QTest::newRow("mixed") << QStringLiteral("A日ｱ1") << QByteArray("A\x93\xfa\xb1" "1");
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toAnsi(text), bytes);
        QCOMPARE(fromAnsi(bytes), text);
        // The length counts bytes, not characters: "A日ｱ1" is 1 + 2 + 1 + 1 = 5.
        QCOMPARE(ansiLength(text), bytes.size());
        // Two bytes per UTF-16 unit is enough for these texts; the mixed row reserves 8 and uses
        // 5. writeAnsi returns the number of bytes written, which cuts off the rest.
        QByteArray buffer(text.size() * 2, '\0');
        QCOMPARE(QByteArray(buffer.data(), writeAnsi(text, buffer.data())), bytes);
    }

    void undecodableBytesSurvive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("single bytes") << QByteArray("a\x80\xa0\xfd\xff" "b");
        QTest::newRow("lead byte at the end") << QByteArray("\x93\xfa\x93");
        // 0x82 opens a two-byte character, but 0x20 is below the trail range, so the pair has no
        // decoding.
        QTest::newRow("lead byte with bad trail") << QByteArray("\x82\x20x");
    }

    void undecodableBytesSurvive()
    {
        QFETCH(QByteArray, bytes);
        // Starts from bytes, unlike the round trip above: the decoded text has to carry the odd
        // bytes in a form that encoding turns back into the same bytes.
        QCOMPARE(toAnsi(fromAnsi(bytes)), bytes);
    }

    void unmappableBecomesQuestionMark()
    {
        QCOMPARE(toAnsi(QStringLiteral("a€b")), QByteArray("a?b"));
        QCOMPARE(toAnsi(QStringLiteral("x😀y")), QByteArray("x?y")); // one character, one "?"
        QCOMPARE(reduceToAnsi(QStringLiteral("電話€")), QStringLiteral("電話?"));
    }

    void charactersNotKept_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lost");
        QTest::newRow("all kept") << QStringLiteral("電話①～ｶﾅ") << QString();
        // U+301C has a code, but it reads back as U+FF5E: the name would change.
        QTest::newRow("wave dash") << QStringLiteral("案内〜春.wav") << QStringLiteral("〜");
        QTest::newRow("each once, in order") << QStringLiteral("森鷗外🎵鷗🎵€") << QStringLiteral("鷗🎵€");
        QTest::newRow("bytes kept undecoded") << fromAnsi(QByteArray("raw\x80\xff")) << QString();
    }

    void charactersNotKept()
    {
        QFETCH(QString, text);
        // The leading :: picks the global function; without it the name would mean this test slot.
        // QTEST compares with the row's "lost" column.
        QTEST(::charactersNotKept(text), "lost");
    }

    void displayStringShowsUndecodableBytes()
    {
        const AnsiString raw = AnsiString::fromBytes(QByteArray("raw\x80\xff\x93\xfa"));
        QCOMPARE(raw.toDisplayString(), QStringLiteral("raw〓〓日"));
        // The character was already replaced by "?" when the text was encoded, so nothing
        // undecodable is left to show as 〓.
        QCOMPARE(AnsiString(QStringLiteral("x🎵")).toDisplayString(), QStringLiteral("x?"));
        QCOMPARE(AnsiStringList({raw, AnsiString("a")}).toDisplayStringList(), (QStringList{"raw〓〓日", "a"}));
    }

    void ansiStringKeepsItsBytes()
    {
        // Set from a text: encoded, "?" where the code page has no code.
        const AnsiString set = QStringLiteral("≒電話€");
        QCOMPARE(set.bytes(), QByteArray("\x81\xe0\x93\x64\x98\x62?"));
        QCOMPARE(set.toString(), QStringLiteral("≒電話?"));
        // A plain literal is taken as text and encoded; raw code page bytes have to go through
        // fromBytes, as below.
        QCOMPARE(AnsiString("日本").bytes(), QByteArray("\x93\xfa\x96\x7b"));

        // Read as bytes: a second code of the same character stays itself, and
        // compares by its bytes, though both show the same.
        const AnsiString nec = AnsiString::fromBytes("\x87\x90\x93\x64");
        // 87 90 and 81 E0 both decode to ≒, but encoding ≒ yields 81 E0, so a trip through text
        // would change these bytes.
        QCOMPARE(nec.toString(), QStringLiteral("≒電"));
        QVERIFY(nec != AnsiString(QStringLiteral("≒電")));
        QCOMPARE(nec.size(), 4);

        // Appending keeps the bytes that were there.
        AnsiString message = nec;
        message += QStringLiteral("\r\n≒");
        QCOMPARE(message.bytes(), QByteArray("\x87\x90\x93\x64\r\n\x81\xe0"));
        QCOMPARE(nec.bytes(), QByteArray("\x87\x90\x93\x64"));

        const AnsiStringList lines = QStringList{QStringLiteral("a"), QString(), QStringLiteral("電")};
        // The empty string in the middle must stay an element of its own.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(2).bytes(), QByteArray("\x93\x64"));
        QCOMPARE(lines.toStringList(), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("電")}));
        QCOMPARE(lines, (QStringList{QStringLiteral("a"), QString(), QStringLiteral("電")}));
    }

    // Texts read from a file share its bytes: changing one must leave the
    // others alone, and they must outlive the buffer they came from.
    void slicesShareTheirBuffer()
    {
        QByteArray buffer("one two three");
        const char *start = buffer.constData();
        AnsiString one = AnsiString::fromSlice(buffer, start, 3);
        AnsiString two = AnsiString::fromSlice(buffer, start + 4, 3);
        // The slices cover offsets 0-2, 4-6 and 8-12 of the 13 bytes.
        AnsiString three = AnsiString::fromSlice(buffer, start + 8, 5);
        QCOMPARE(one.bytes().constData(), start); // shared, not copied
        QCOMPARE(two.toString(), QStringLiteral("two"));

        buffer = QByteArray(); // the slices keep the bytes alive
        // Growing in place would write into a buffer the other slices still read, so this append
        // has to move to storage of its own.
        one += "!";
        QCOMPARE(one.bytes(), QByteArray("one!"));
        QCOMPARE(two.bytes(), QByteArray("two"));
        QCOMPARE(three.bytes(), QByteArray("three"));
        // The last slice alone owns the buffer, and may grow over bytes nobody uses.
        two = AnsiString();
        // Moved, not copied: a copy would leave a second owner of the buffer.
        AnsiString last = std::move(three);
        last += " four";
        QCOMPARE(last.bytes(), QByteArray("three four"));
    }

    void dateTimeText()
    {
        // The value counts days, with the time of day as the fraction. A whole number prints the
        // date alone, and .5 is noon.
        QCOMPARE(DateTimeText(46000.0), QStringLiteral("2025/12/09"));
        const TDateTime t = toTDateTime(QDateTime(QDate(2025, 12, 9), QTime(9, 5, 3)));
        // The hour is not padded, but minutes and seconds take two digits.
        QCOMPARE(DateTimeText(t), QStringLiteral("2025/12/09 9時05分03秒"));
        QCOMPARE(DateTimeText(46000.5), QStringLiteral("2025/12/09 12時00分00秒"));
    }

    void clockFreeze()
    {
        double now = 46000.25;
        // The clock reads the local variable by reference, so assigning to it moves the time.
        setClock([&now] { return now; });
        {
            const ClockFreeze freeze;
            now = 46001.0;
            // The freeze holds the time at which it was constructed, 46000.25, until its scope
            // ends.
            QCOMPARE(Now(), 46000.25);
        }
        QCOMPARE(Now(), 46001.0);
        // The clock refers to a local of this method, so it must be removed before that local is
        // gone.
        setClock({});
    }
};

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
