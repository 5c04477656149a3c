#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>
#include <optional>

/**
 * The language the program speaks: its texts, the toolkit's own texts and
 * the way dates and times are written. Japanese is the language the texts
 * are written in; English comes from the translation built into the program.
 *
 * Nothing stored in a file depends on it: a job log keeps each line in the
 * language it was written in, and stored names and captions stay as written.
 */
enum class Language {
    Japanese,
    English,
};

namespace Languages {

/** Japanese for a Japanese locale ("ja", "ja_JP"), English for any other. */
Language forLocale(const QLocale &locale);
/** "ja" or "en" (any case, also "ja_JP", "en-US"); nothing for anything else. */
std::optional<Language> parse(QStringView code);
/** "ja" or "en". */
QString code(Language language);
/** The language's own name for a chooser: "日本語", "English". */
QString nativeName(Language language);

/**
 * Makes `language` the program's: installs its translation and the toolkit's
 * (replacing those of an earlier call) and its date formats. The program's
 * texts are Japanese until this is called. Returns false, with the reason in
 * `why`, when the translation could not be loaded (the texts stay Japanese).
 */
bool use(Language language, QString *why = nullptr);

/** The language last given to use(); Japanese before any call. */
Language current();

/**
 * The language of this run: `option` (--lang) when given, else `setting`
 * (the settings file's "ja" or "en"), else the locale's.
 */
Language choose(const std::optional<Language> &option, const QString &setting, const QLocale &locale = QLocale::system());

} // namespace Languages
