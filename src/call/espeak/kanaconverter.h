#pragma once

#include <QString>

namespace MeCab {
class Tagger;
}

/**
 * Turns Japanese text into what espeak-ng reads well. espeak-ng speaks kana but
 * names every kanji ("Chinese letter"), so words are replaced by their
 * pronunciation in katakana, taken from MeCab with the IPA dictionary.
 *
 * One converter belongs to one thread (a MeCab tagger is not shared).
 */
class KanaConverter
{
public:
    /** Opens MeCab with the IPA dictionary; without it the converter only normalises. */
    KanaConverter();
    ~KanaConverter();
    KanaConverter(const KanaConverter &) = delete;
    KanaConverter &operator=(const KanaConverter &) = delete;

    /** True when the dictionary was loaded. */
    bool isValid() const { return m_tagger != nullptr; }

    /**
     * The text in NFKC form with each word replaced by its pronunciation
     * (katakana). Words the dictionary does not know (Latin words, numbers,
     * symbols) stay as they are; blanks of the text are kept as one blank.
     */
    QString toKana(const QString &text) const;

    /** Which voice reads a run of text. */
    enum class RunKind {
        Japanese,  ///< kana and kanji: a Japanese voice, read through the dictionary
        Other,     ///< Latin (and any other) letters: a voice of their language
        Neutral,   ///< no letters at all (digits, symbols): the chosen voice
    };
    struct Run
    {
        RunKind kind;
        QString text;
    };

    /**
     * `text` (NFKC) cut into runs of one kind of letters. Digits, blanks and
     * punctuation between two runs of different kinds belong to the run they
     * stand in: up to a clause mark (". " "、") they end the run before it,
     * otherwise from the first blank they open the run after it ("温度は 35
     * degrees", "CPU 95%が"); touching both, they stay with the run before
     * ("host3台"). Without letters the whole text is one Neutral run.
     */
    static QList<Run> splitRuns(const QString &text);

    /**
     * espeak-ng markup for `text`: every run in its own voice element, so
     * that no voice ever reads another language's letters. Japanese runs are
     * read into kana first. An explicit element for each run, not one nested
     * in another: espeak-ng does not always return to the outer voice at an
     * end tag.
     */
    QString toMarkup(const QString &text, const QString &japaneseVoice, const QString &otherVoice,
                     const QString &neutralVoice) const;

    /** `text` with the characters that markup reserves escaped. */
    static QString escapeMarkup(const QString &text);

    /** True when `text` holds kana or kanji. */
    static bool hasJapanese(const QString &text);

private:
    MeCab::Tagger *m_tagger = nullptr;
};
