#pragma once
// The English the program shows for one of its Japanese texts, read from the
// translation it is built with (translations/quorlin_en.ts of the source tree),
// so that a test of an English run expects exactly what that file says.

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

/**
 * The text of the element the reader is at (a source or a translation), with
 * the characters that the file keeps as <byte value="xd"/> (a carriage
 * return, say) put back; of a translation with plural forms, the first form.
 */
inline QString tsText(QXmlStreamReader &xml)
{
    QString text;
    int depth = 1;
    bool form = false;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
            if (depth == 1 || form)
                text += xml.text();
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            if (xml.name() == u"byte") {
                const QStringView value = xml.attributes().value(QStringLiteral("value"));
                const uint code = value.startsWith(u'x') ? value.mid(1).toUInt(nullptr, 16) : value.toUInt();
                if (depth == 2 || form)
                    text += QChar(char16_t(code));
            } else if (xml.name() == u"numerusform") {
                form = text.isEmpty();
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (xml.name() == u"numerusform")
                form = false;
            break;
        default:
            break;
        }
    }
    return text;
}

/**
 * The finished English of `japanese` in the program's translation, in every
 * context that has it (a text may read differently in two places), each
 * once; empty when the file has none.
 */
inline QStringList englishesOf(const QString &japanese)
{
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> t;
        QFile file(qEnvironmentVariable("QUORLIN_SOURCE_DIR") + QStringLiteral("/translations/quorlin_en.ts"));
        if (!file.open(QIODevice::ReadOnly))
            return t;
        QXmlStreamReader xml(&file);
        QString source;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"source") {
                source = tsText(xml);
            } else if (xml.name() == u"translation") {
                const bool finished = xml.attributes().value(QStringLiteral("type")).isEmpty();
                const QString text = tsText(xml);
                if (finished && !text.isEmpty() && !t.value(source).contains(text))
                    t[source] << text;
            }
        }
        return t;
    }();
    return table.value(japanese);
}

/**
 * The English of `japanese` when the translation gives it one English
 * wherever it appears; empty otherwise (for texts whose English differs by
 * place, such as a status name and the command of the same name, a test
 * names the English itself).
 */
inline QString englishOf(const QString &japanese)
{
    const QStringList all = englishesOf(japanese);
    return all.size() == 1 ? all.first() : QString();
}

/** True when `text` has a character of Japanese script (kana or kanji, full-width forms included). */
inline bool hasJapanese(const QString &text)
{
    static const QRegularExpression japanese(QStringLiteral("[\\p{Hiragana}\\p{Katakana}\\p{Han}\\x{3000}-\\x{303F}\\x{FF01}-\\x{FF9F}]"));
    return text.contains(japanese);
}
