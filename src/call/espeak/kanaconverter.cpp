#include "kanaconverter.h"

#include "speechlog.h"

#include <QRegularExpression>
#include <mecab.h>

namespace {

// The dictionary is named explicitly: the system's default MeCab dictionary
// may be a different encoding or missing.
const char MecabArguments[] = "-d /var/lib/mecab/dic/ipadic-utf8";

// Field of the IPA dictionary's feature list that holds the pronunciation
// (long vowels as "ー", particles as spoken: は → ワ).
constexpr int PronunciationField = 8;
constexpr int FeatureCount = 9;
constexpr int SubclassField = 1;
const char NumberSubclass[] = "数";

// The dictionary reads 月 on its own as ツキ (moon); after a number it is the month.
const QString MonthSurface = QStringLiteral("月");
const QString MonthAfterNumber = QStringLiteral("ガツ");

// Element that makes espeak-ng read a Latin run as English.
const char EnglishVoiceOpen[] = "<voice name=\"en\">";
const char EnglishVoiceClose[] = "</voice>";

bool isJapaneseChar(char32_t c)
{
    return (c >= 0x3040 && c <= 0x30FF)     // hiragana, katakana
        || (c >= 0x31F0 && c <= 0x31FF)     // katakana extensions
        || (c >= 0x3005 && c <= 0x3007)     // 々 〆 〇
        || (c >= 0x3400 && c <= 0x4DBF)     // CJK extension A
        || (c >= 0x4E00 && c <= 0x9FFF)     // CJK unified ideographs
        || (c >= 0xF900 && c <= 0xFAFF)     // CJK compatibility ideographs
        || (c >= 0xFF66 && c <= 0xFF9F)     // half-width katakana
        || (c >= 0x20000 && c <= 0x3FFFF);  // CJK extensions B and later
}

} // namespace

KanaConverter::KanaConverter()
{
    m_tagger = MeCab::createTagger(MecabArguments);
    if (!m_tagger)
        qCWarning(lcSpeech) << "MeCab could not load its dictionary; Japanese text is spoken without conversion:"
                            << MeCab::getTaggerError();
}

KanaConverter::~KanaConverter()
{
    delete m_tagger;
}

QString KanaConverter::toKana(const QString &text) const
{
    const QString normal = text.normalized(QString::NormalizationForm_KC);
    if (!m_tagger || normal.isEmpty())
        return normal;

    const QByteArray utf8 = normal.toUtf8();
    QString out;
    bool afterNumber = false;
    for (const MeCab::Node *node = m_tagger->parseToNode(utf8.constData(), size_t(utf8.size())); node;
         node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
            continue;
        // rlength counts the blanks before the word, which MeCab drops.
        if (node->rlength > node->length && !out.isEmpty())
            out += QLatin1Char(' ');
        const QString surface = QString::fromUtf8(node->surface, node->length);
        // Words are joined without blanks: a blank inside a word breaks a small っ.
        const QList<QByteArray> features = QByteArray(node->feature).split(',');
        if (afterNumber && surface == MonthSurface)
            out += MonthAfterNumber;
        else if (features.size() == FeatureCount && features[PronunciationField] != "*")
            out += QString::fromUtf8(features[PronunciationField]);
        else
            out += surface;
        afterNumber = features.size() > SubclassField && features[SubclassField] == NumberSubclass;
    }
    return out;
}

QString KanaConverter::escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString KanaConverter::toMarkup(const QString &kana)
{
    // Latin words, with digits, apostrophes and hyphens inside, and the blanks between them.
    static const QRegularExpression latinRun(
        QStringLiteral("[A-Za-z][A-Za-z0-9'\\-]*(?:[ \\t]+[A-Za-z][A-Za-z0-9'\\-]*)*"));
    QString out;
    qsizetype pos = 0;
    for (auto it = latinRun.globalMatch(kana); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += escapeMarkup(kana.mid(pos, m.capturedStart() - pos));
        out += QLatin1String(EnglishVoiceOpen) + escapeMarkup(m.captured()) + QLatin1String(EnglishVoiceClose);
        pos = m.capturedEnd();
    }
    out += escapeMarkup(kana.mid(pos));
    return out;
}

bool KanaConverter::hasJapanese(const QString &text)
{
    for (const char32_t c : text.toUcs4())
        if (isJapaneseChar(c))
            return true;
    return false;
}
