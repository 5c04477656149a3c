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
    void runs_data();
    void runs();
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

void TestKanaConverter::runs_data()
{
    // Each run as its kind ('J'apanese, 'O'ther letters, 'N'eutral) and its text, joined by '|'.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("runs");
    QTest::newRow("japanese only") << QStringLiteral("１を押して") << QStringLiteral("J1を押して");
    QTest::newRow("latin only") << QStringLiteral("Disk 3 full") << QStringLiteral("ODisk 3 full");
    QTest::newRow("no letters") << QStringLiteral("123!") << QStringLiteral("N123!");
    QTest::newRow("empty") << QString() << QString();
    // A number opens the run after the first blank, a clause mark ends the run before.
    QTest::newRow("number opens english") << QStringLiteral("温度は 35 degrees")
                                          << QStringLiteral("J温度は|O 35 degrees");
    QTest::newRow("number opens japanese") << QStringLiteral("CPU 95%が高い") << QStringLiteral("OCPU|J 95%が高い");
    QTest::newRow("clause mark ends english") << QStringLiteral("Disk at 95%. 至急")
                                              << QStringLiteral("ODisk at 95%.|J 至急");
    QTest::newRow("japanese comma ends english") << QStringLiteral("load 95%、至急")
                                                 << QStringLiteral("Oload 95%、|J至急");
    QTest::newRow("touching both stays before") << QStringLiteral("host3台") << QStringLiteral("Ohost3|J台");
    // Full-width Latin is Latin; blanks between same-kind letters stay inside.
    QTest::newRow("full-width latin") << QStringLiteral("ＳＩＰ ｓｅｒｖｅｒに接続")
                                      << QStringLiteral("OSIP server|Jに接続");
}

void TestKanaConverter::runs()
{
    QFETCH(QString, text);
    QFETCH(QString, runs);
    QStringList got;
    for (const KanaConverter::Run &run : KanaConverter::splitRuns(text)) {
        const char kind = run.kind == KanaConverter::RunKind::Japanese ? 'J'
            : run.kind == KanaConverter::RunKind::Other                ? 'O'
                                                                       : 'N';
        got << QLatin1Char(kind) + run.text;
    }
    QCOMPARE(got.join(u'|'), runs);
}

void TestKanaConverter::markup()
{
    KanaConverter converter;
    const QString ja = QStringLiteral("Japanese"), en = QStringLiteral("English"), neutral = QStringLiteral("X");
    // Every run in an element of its own voice; Japanese read into kana.
    QCOMPARE(converter.toMarkup(QStringLiteral("電話 SIP"), ja, en, neutral),
             QStringLiteral("<voice name=\"Japanese\">デンワ</voice><voice name=\"English\"> SIP</voice>"));
    QCOMPARE(converter.toMarkup(QStringLiteral("42"), ja, en, neutral), QStringLiteral("<voice name=\"X\">42</voice>"));
    // Neither the text nor a voice's name can become markup of its own.
    QCOMPARE(converter.toMarkup(QStringLiteral("<voice name=\"x\">&"), ja, QStringLiteral("a\"b"), neutral),
             QStringLiteral("<voice name=\"a&quot;b\">&lt;voice name=\"x\"&gt;&amp;</voice>"));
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
