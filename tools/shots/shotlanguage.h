#pragma once
// The language of the pictures: the program's own (Languages::use) and that
// of the sample data shown in them.

#include "language.h"
#include "translation.h"

#include <QString>
#include <QStringList>

#include <optional>

/**
 * Takes "--lang ja|en" (or "--lang=..") from the arguments after the program's
 * name; Japanese when there is none, nothing for another value.
 */
inline std::optional<Language> takeLanguage(QStringList &args)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString code;
        if (args.at(i) == u"--lang" && i + 1 < args.size()) {
            code = args.at(i + 1);
            args.remove(i, 2);
        } else if (args.at(i).startsWith(QStringLiteral("--lang="))) {
            code = args.at(i).mid(7);
            args.remove(i);
        } else {
            continue;
        }
        return Languages::parse(code);
    }
    return Language::Japanese;
}

/** A sample text in the pictures' language. */
inline QString sample(const char *japanese, const char *english)
{
    return QString::fromUtf8(Languages::current() == Language::English ? english : japanese);
}

/**
 * One of the program's texts as the program shows it in the pictures'
 * language: its English from the translation, or the Japanese while the
 * translation has none (the program shows the Japanese then too).
 */
inline QString shown(const QString &japanese)
{
    if (Languages::current() == Language::Japanese)
        return japanese;
    // Where the English differs by place, the first is as good a guess as any.
    return englishesOf(japanese).value(0, japanese);
}
