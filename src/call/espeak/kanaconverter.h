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

    /**
     * espeak-ng markup for `kana`: runs of Latin words go into an English
     * voice element, and the characters that markup reserves are escaped.
     */
    static QString toMarkup(const QString &kana);

    /** `text` with the characters that markup reserves escaped. */
    static QString escapeMarkup(const QString &text);

    /** True when `text` holds kana or kanji. */
    static bool hasJapanese(const QString &text);

private:
    MeCab::Tagger *m_tagger = nullptr;
};
