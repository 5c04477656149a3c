#pragma once
// The English the program shows for one of its Japanese texts, read from the
// translation it is built with (translations/quorlin_en.ts of the source tree),
// so that a test of an English run expects exactly what that file says.

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QXmlStreamReader>

/**
 * The finished English of `japanese` in the program's translation, whatever
 * the context; empty when the file has none. For texts whose English differs
 * by context (a status name and the command of the same name) a test names
 * the English itself.
 */
inline QString englishOf(const QString &japanese)
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        QFile file(qEnvironmentVariable("QUORLIN_SOURCE_DIR") + QStringLiteral("/translations/quorlin_en.ts"));
        if (!file.open(QIODevice::ReadOnly))
            return t;
        QXmlStreamReader xml(&file);
        QString source;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"source") {
                source = xml.readElementText();
            } else if (xml.name() == u"translation") {
                const bool finished = xml.attributes().value(QStringLiteral("type")).isEmpty();
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (finished && !text.isEmpty() && !t.contains(source))
                    t.insert(source, text);
            }
        }
        return t;
    }();
    return table.value(japanese);
}

/** True when `text` has a character of Japanese script (kana or kanji, full-width forms included). */
inline bool hasJapanese(const QString &text)
{
    static const QRegularExpression japanese(QStringLiteral("[\\p{Hiragana}\\p{Katakana}\\p{Han}\\x{3000}-\\x{303F}\\x{FF01}-\\x{FF9F}]"));
    return text.contains(japanese);
}
