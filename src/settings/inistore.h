#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

/**
 * The in-memory copy of the settings file. The file is read once, completely,
 * by open() and written once, completely, by flush(); every read and write in
 * between goes to this copy.
 *
 * File form: CP932 text; "[name]" opens a section; every other line that is
 * not empty and does not begin with ";" is an entry "name=value" of the last
 * section. Nothing is trimmed, names compare without regard to letter case,
 * and sections and entries keep their order (a changed value stays in place, a
 * new entry goes to the end of its section, a new section to the end of the
 * file). Entries the program does not know are kept and written back.
 * Every name and value read from the file that still holds the text it was
 * read with is written back with exactly the bytes it was read with.
 *
 * Values are addressed by a path "Section\Sub\Entry": the part after the last
 * backslash is the entry name; leading backslashes are dropped and doubled
 * ones count as one.
 */
class IniStore
{
public:
    /**
     * Sets the file name and reads the file into the copy. A missing file
     * gives an empty copy and is not an error. A file that exists but cannot
     * be read also gives an empty copy; then false is returned and `error`
     * gets the reason. A file without write permission makes the store
     * read-only: writes are skipped and flush() writes nothing.
     */
    bool open(const QString &fileName, QString *error = nullptr);

    QString fileName() const { return m_fileName; }
    bool readOnly() const { return m_readOnly; }
    /** The section that paths without a backslash land in. */
    void setDefaultSection(const QString &section) { m_defaultSection = section; }

    /**
     * Writes the whole copy to the file: into a temporary file beside it,
     * synced to disk, then renamed over the old file, so that a failed or
     * interrupted write leaves the old file as it was. A symbolic link is
     * followed and its target written; the link stays. Creates the folder when
     * needed. A read-only store writes nothing and returns true. On failure
     * returns false with the reason in `error`.
     */
    bool flush(QString *error = nullptr);

    /** Replaces the copy by the parsed bytes (CP932, any line ends). */
    void loadBytes(const QByteArray &bytes);
    /** The file's bytes for the current copy (CP932, CR LF). */
    QByteArray toBytes() const;

    /** The stored text at `path`, or none when the entry is absent. */
    std::optional<QString> rawValue(const QString &path) const;
    bool valueExists(const QString &path) const { return rawValue(path).has_value(); }
    bool sectionExists(const QString &section) const;
    /** Entry names of a section in file order (empty when the section is absent). */
    QStringList entryNames(const QString &section) const;
    QStringList sectionNames() const;

    /** Sets the text at `path`; a line break in it is stored as a blank (a value is one line). */
    void writeString(const QString &path, const QString &value);
    void writeInteger(const QString &path, int value);
    void writeBoolean(const QString &path, bool value);
    void eraseSection(const QString &section);

    /** A decimal integer ("-" for negatives); an empty text is 0; none for anything else. */
    static std::optional<int> toInteger(const QString &text);
    /** "TRUE"/"YES"/"Y", "FALSE"/"NO"/"N" in any case, else an integer (non-zero: true); none otherwise. */
    static std::optional<bool> toBoolean(const QString &text);
    /** Index of the identifier in `identifiers` (any case), else the ordinal as an integer; none otherwise. */
    static std::optional<int> toEnumeration(const QString &text, const QStringList &identifiers);
    static QString fromBoolean(bool value);
    /** The lines of a text: CR LF, CR and LF each end a line; a final line end adds no empty line. */
    static QStringList splitLines(const QString &text);

    /** Splits a path into section and entry name (the default section when there is no backslash). */
    std::pair<QString, QString> splitPath(const QString &path) const;

private:
    // Texts read from the file keep the bytes they were read with: CP932 has
    // characters with more than one code, and a text the program has not
    // changed must go back with its own bytes, not the canonical ones.
    struct Entry
    {
        QString name;
        QString value;
        bool hasEquals = true; // a line without "=" is kept as it stands in `name`
        bool fromFile = false; // the raw texts below are valid
        QByteArray rawName;
        QByteArray rawValue;
        QString readValue;     // `value` as it was read
    };
    struct Section
    {
        QString name;
        std::vector<Entry> entries;
        bool fromFile = false;
        QByteArray rawName;
    };

    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;

    QString m_fileName;
    QString m_defaultSection = QStringLiteral("Default");
    bool m_readOnly = false;
    std::vector<Section> m_sections;
};
