/*
 * Checks the three conversions of KanaConverter with texts whose results are fixed: text to
 * katakana, katakana to markup with Latin runs in an English voice, and the test for Japanese
 * characters. Qt Test calls each _data slot before its namesake and runs the slot once per row;
 * QFETCH finds the values by column name, so the names must agree in both. Only toKana is called
 * on a converter object.
 */
#include "kanaconverter.h"

#include <QRegularExpression>
#include <QTest>

class TestKanaConverter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void toKana_data();
    void toKana();
    void noKanjiLeft();
    void markup_data();
    void markup();
    void hasJapanese_data();
    void hasJapanese();
};

void TestKanaConverter::initTestCase()
{
    KanaConverter converter;
    // A failure here makes Qt Test leave out the test functions, so a missing dictionary shows as
    // this one message.
    QVERIFY2(converter.isValid(), "MeCab with the IPA dictionary (mecab-ipadic-utf8) is needed");
}

void TestKanaConverter::toKana_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kana");
    // Full-width digits become ASCII; words joined without blanks keep the small ッ.
    QTest::newRow("example") << QStringLiteral("電話がかかっています。１を押してください。")
                             << QStringLiteral("デンワガカカッテイマス。1ヲオシテクダサイ。");
    // Particles as spoken, long vowels from the pronunciation.
    QTest::newRow("particle and long vowel") << QStringLiteral("東京は晴れ") << QStringLiteral("トーキョーワハレ");
    // Latin words stay, with the blanks between them.
    // Counters after a number; 月 alone stays the moon.
    QTest::newRow("date") << QStringLiteral("12月3日の月") << QStringLiteral("12ガツ3ニチノツキ");
    QTest::newRow("latin kept") << QStringLiteral("SIP serverに接続") << QStringLiteral("SIP serverニセツゾク");
    QTest::newRow("full-width latin") << QStringLiteral("ＡＢＣ") << QStringLiteral("ABC");
    // QCOMPARE takes a null and an empty QString as equal, so either result passes.
    QTest::newRow("empty") << QString() << QString();
}

void TestKanaConverter::toKana()
{
    QFETCH(QString, text);
    QFETCH(QString, kana);
    KanaConverter converter;
    QCOMPARE(converter.toKana(text), kana);
}

void TestKanaConverter::noKanjiLeft()
{
    // A longer text of everyday kanji: every word has a pronunciation.
    const QString text = QStringLiteral("今日は３月５日、ポンプ室の温度が上限を超えました。至急、担当者に連絡してください。");
    KanaConverter converter;
    const QString kana = converter.toKana(text);
    // The doubled backslashes leave \x{3400} for the regular expression. The ranges hold
    // ideographs but no kana, so converted text passes.
    static const QRegularExpression han(QStringLiteral("[\\x{3400}-\\x{9FFF}\\x{F900}-\\x{FAFF}]"));
    QVERIFY2(!kana.contains(han), qPrintable(kana));
    // The check above would pass on an empty result too; this one shows that 担当者 was read, with
    // its long vowel as ー.
    QVERIFY2(kana.contains(QStringLiteral("タントーシャ")), qPrintable(kana));
}

void TestKanaConverter::markup_data()
{
    QTest::addColumn<QString>("kana");
    QTest::addColumn<QString>("markup");
    QTest::newRow("latin run") << QStringLiteral("デンワ SIP server デス")
                               << QStringLiteral("デンワ <voice name=\"en\">SIP server</voice> デス");
    QTest::newRow("two runs") << QStringLiteral("AノB") << QStringLiteral(
        "<voice name=\"en\">A</voice>ノ<voice name=\"en\">B</voice>");
    QTest::newRow("digits stay japanese") << QStringLiteral("1ヲ") << QStringLiteral("1ヲ");
    // Text can never become markup of its own.
    QTest::newRow("reserved characters") << QStringLiteral("<voice name=\"x\">ア&イ")
                                         << QStringLiteral("&lt;<voice name=\"en\">voice name</voice>=\"<voice "
                                                           "name=\"en\">x</voice>\"&gt;ア&amp;イ");
}

void TestKanaConverter::markup()
{
    QFETCH(QString, kana);
    QFETCH(QString, markup);
    QCOMPARE(KanaConverter::toMarkup(kana), markup);
}

void TestKanaConverter::hasJapanese_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("japanese");
    QTest::newRow("kanji") << QStringLiteral("電話") << true;
    QTest::newRow("hiragana") << QStringLiteral("abc で") << true;
    QTest::newRow("half-width katakana") << QStringLiteral("ｶﾀｶﾅ") << true;
    QTest::newRow("latin") << QStringLiteral("Hello, world 1") << false;
    // Full-width digits share a Unicode block with half-width katakana, so testing for the whole
    // block would wrongly accept this row.
    QTest::newRow("full-width digits only") << QStringLiteral("１２３") << false;
}

void TestKanaConverter::hasJapanese()
{
    QFETCH(QString, text);
    QFETCH(bool, japanese);
    QCOMPARE(KanaConverter::hasJapanese(text), japanese);
}

QTEST_GUILESS_MAIN(TestKanaConverter)
#include "tst_kanaconverter.moc"
