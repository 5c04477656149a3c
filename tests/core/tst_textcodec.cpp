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
        QTest::newRow("kana with 0x5C trail") << QStringLiteral("ソ表") << QByteArray("\x83\x5c\x95\x5c");
        QTest::newRow("half-width katakana") << QStringLiteral("ｱｲｳ") << QByteArray("\xb1\xb2\xb3");
        QTest::newRow("mixed") << QStringLiteral("A日ｱ1") << QByteArray("A\x93\xfa\xb1" "1");
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toAnsi(text), bytes);
        QCOMPARE(fromAnsi(bytes), text);
        QCOMPARE(ansiLength(text), bytes.size());
        QByteArray buffer(text.size() * 2, '\0');
        QCOMPARE(QByteArray(buffer.data(), writeAnsi(text, buffer.data())), bytes);
    }

    void undecodableBytesSurvive_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("single bytes") << QByteArray("a\x80\xa0\xfd\xff" "b");
        QTest::newRow("lead byte at the end") << QByteArray("\x93\xfa\x93");
        QTest::newRow("lead byte with bad trail") << QByteArray("\x82\x20x");
    }

    void undecodableBytesSurvive()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(toAnsi(fromAnsi(bytes)), bytes);
    }

    void unmappableBecomesQuestionMark()
    {
        QCOMPARE(toAnsi(QStringLiteral("a€b")), QByteArray("a?b"));
        QCOMPARE(toAnsi(QStringLiteral("x😀y")), QByteArray("x?y")); // one character, one "?"
        QCOMPARE(reduceToAnsi(QStringLiteral("電話€")), QStringLiteral("電話?"));
    }

    void dateTimeText()
    {
        QCOMPARE(DateTimeText(46000.0), QStringLiteral("2025/12/09"));
        const TDateTime t = toTDateTime(QDateTime(QDate(2025, 12, 9), QTime(9, 5, 3)));
        QCOMPARE(DateTimeText(t), QStringLiteral("2025/12/09 9時05分03秒"));
        QCOMPARE(DateTimeText(46000.5), QStringLiteral("2025/12/09 12時00分00秒"));
    }

    void clockFreeze()
    {
        double now = 46000.25;
        setClock([&now] { return now; });
        {
            const ClockFreeze freeze;
            now = 46001.0;
            QCOMPARE(Now(), 46000.25);
        }
        QCOMPARE(Now(), 46001.0);
        setClock({});
    }
};

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
