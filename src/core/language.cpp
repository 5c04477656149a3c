/*
 * Picks the program's language and installs the translators that make Qt speak it. choose()
 * settles on a language through parse() and forLocale(), and use() puts it into effect. The two
 * installed translators live in function-local statics, so a later use() can remove those of the
 * earlier one first. The chosen language sits in an atomic, which current() reads without a lock.
 */
#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

#include <atomic>

namespace {

Q_LOGGING_CATEGORY(lcLanguage, "quorlin.language")

const QString OwnTranslations = QStringLiteral(":/i18n");
const QString OwnPrefix = QStringLiteral("quorlin_");

std::atomic<Language> currentLanguage{Language::Japanese};

// The translators installed by use(); the application owns them.
QTranslator *&ownTranslator()
{
    static QTranslator *t = nullptr;
    return t;
}

QTranslator *&toolkitTranslator()
{
    static QTranslator *t = nullptr;
    return t;
}

// Takes the static pointer by reference and nulls it after the delete, so a second use() can't
// touch the freed translator.
void removeTranslator(QTranslator *&t)
{
    if (!t)
        return;
    QCoreApplication::removeTranslator(t);
    delete t;
    t = nullptr;
}

} // namespace

namespace Languages {

Language forLocale(const QLocale &locale)
{
    return locale.language() == QLocale::Japanese ? Language::Japanese : Language::English;
}

// Compares the whole part before the first '_' or '-': "en-US" stops at 2 and gives "en", while
// "eng" matches nothing.
std::optional<Language> parse(QStringView code)
{
    // The language part of "ja", "ja_JP" or "en-US".
    qsizetype end = 0;
    while (end < code.size() && code.at(end) != u'_' && code.at(end) != u'-')
        ++end;
    const QStringView primary = code.left(end);
    if (primary.compare(u"ja", Qt::CaseInsensitive) == 0)
        return Language::Japanese;
    if (primary.compare(u"en", Qt::CaseInsensitive) == 0)
        return Language::English;
    return std::nullopt;
}

QString code(Language language)
{
    return language == Language::Japanese ? QStringLiteral("ja") : QStringLiteral("en");
}

QString nativeName(Language language)
{
    return language == Language::Japanese ? QStringLiteral("日本語") : QStringLiteral("English");
}

bool use(Language language, QString *why)
{
    removeTranslator(ownTranslator());
    removeTranslator(toolkitTranslator());
    // Set before any loading, so current() gives the requested language even when its texts fail
    // to load.
    currentLanguage = language;

    // The toolkit's texts (file dialogs, standard buttons) in the same language.
    const QLocale locale = language == Language::Japanese ? QLocale(QLocale::Japanese, QLocale::Japan)
                                                          : QLocale(QLocale::English, QLocale::UnitedStates);
    auto *toolkit = new QTranslator(QCoreApplication::instance());
    if (toolkit->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(toolkit);
        toolkitTranslator() = toolkit;
    } else {
        // A missing toolkit translation is tolerated: it doesn't change the return value.
        delete toolkit;
    }

    if (language == Language::Japanese)
        return true; // the texts are written in it
    auto *own = new QTranslator(QCoreApplication::instance());
    // For English this gives "quorlin_en", looked up in the resource folder.
    const QString file = OwnPrefix + code(language);
    if (!own->load(file, OwnTranslations)) {
        delete own;
        const QString reason = QStringLiteral("the translation %1/%2.qm is missing from the program").arg(OwnTranslations, file);
        qCWarning(lcLanguage).noquote() << reason << "- the texts stay Japanese";
        if (why)
            *why = reason;
        return false;
    }
    QCoreApplication::installTranslator(own);
    ownTranslator() = own;
    return true;
}

Language current()
{
    return currentLanguage;
}

// An unrecognised setting counts as no setting: "fr" under a ja_JP locale gives Japanese.
Language choose(const std::optional<Language> &option, const QString &setting, const QLocale &locale)
{
    if (option)
        return *option;
    if (const auto stored = parse(setting))
        return *stored;
    return forLocale(locale);
}

} // namespace Languages
