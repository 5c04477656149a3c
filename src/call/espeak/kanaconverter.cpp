#include "kanaconverter.h"

#include "speechlog.h"

#include <QList>
#include <mecab.h>

#include <string>
#include <vector>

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

const char VoiceOpen[] = "<voice name=\"%1\">";
const char VoiceClose[] = "</voice>";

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

// Marks that end a clause: a number before one belongs to the run before it.
bool isClauseMark(char32_t c)
{
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?'
        || c == 0x3001 || c == 0x3002;  // 、 。
}

bool isBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x3000;
}

KanaConverter::RunKind kindOf(char32_t c)
{
    if (isJapaneseChar(c))
        return KanaConverter::RunKind::Japanese;
    if (QChar::isLetter(c))
        return KanaConverter::RunKind::Other;
    return KanaConverter::RunKind::Neutral;
}

// Where the characters between a run ending at `from` and one starting at
// `to` are cut (see splitRuns).
qsizetype cutBetween(const std::u32string &text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        if (isClauseMark(text[size_t(i)]) && (i + 1 == to || isBlank(text[size_t(i + 1)])))
            return i + 1;
    for (qsizetype i = from; i < to; ++i)
        if (isBlank(text[size_t(i)]))
            return i;
    return to;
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

QList<KanaConverter::Run> KanaConverter::splitRuns(const QString &text)
{
    const QList<uint> ucs4 = text.normalized(QString::NormalizationForm_KC).toUcs4();
    const std::u32string chars(ucs4.begin(), ucs4.end());
    const qsizetype n = qsizetype(chars.size());

    // Blocks of one kind of letters, with what lies between letters of the same kind.
    struct Block
    {
        RunKind kind;
        qsizetype first, last;  // the first and the last letter
    };
    std::vector<Block> blocks;
    for (qsizetype i = 0; i < n; ++i) {
        const RunKind kind = kindOf(chars[size_t(i)]);
        if (kind == RunKind::Neutral)
            continue;
        if (!blocks.empty() && blocks.back().kind == kind)
            blocks.back().last = i;
        else
            blocks.push_back({kind, i, i});
    }

    auto piece = [&chars](qsizetype from, qsizetype to) {
        return QString::fromUcs4(chars.data() + from, to - from);
    };
    if (blocks.empty())
        return n == 0 ? QList<Run>{} : QList<Run>{{RunKind::Neutral, piece(0, n)}};

    QList<Run> runs;
    qsizetype start = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const qsizetype end = b + 1 < blocks.size()
            ? cutBetween(chars, blocks[b].last + 1, blocks[b + 1].first)
            : n;
        runs.append({blocks[b].kind, piece(start, end)});
        start = end;
    }
    return runs;
}

QString KanaConverter::toMarkup(const QString &text, const QString &japaneseVoice, const QString &otherVoice,
                                const QString &neutralVoice) const
{
    auto attribute = [](const QString &name) {
        return escapeMarkup(name).replace(QLatin1Char('"'), QLatin1String("&quot;"));
    };
    QString out;
    for (const Run &run : splitRuns(text)) {
        const QString &voice = run.kind == RunKind::Japanese ? japaneseVoice
            : run.kind == RunKind::Other                     ? otherVoice
                                                             : neutralVoice;
        const QString spoken = run.kind == RunKind::Japanese ? toKana(run.text) : run.text;
        out += QString::fromLatin1(VoiceOpen).arg(attribute(voice)) + escapeMarkup(spoken)
            + QLatin1String(VoiceClose);
    }
    return out;
}

bool KanaConverter::hasJapanese(const QString &text)
{
    for (const char32_t c : text.toUcs4())
        if (isJapaneseChar(c))
            return true;
    return false;
}
