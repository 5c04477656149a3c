/*
 * Holds an INI file in memory as ordered sections of entries, and converts between stored text and
 * typed values. Loading keeps the original bytes next to the decoded text, so that toBytes can
 * write untouched names and values back exactly and encode only what is new or changed. Reads and
 * writes address an entry by a backslash path, which splitPath cuts into section and name, and
 * names compare without regard to case. Writes change memory only, until flush replaces the file;
 * for a read-only file the writes and the flush do nothing.
 */
#include "inistore.h"

#include "atomicfile.h"
#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSettings, "quorlin.settings")

namespace {

const QString TrueText = QStringLiteral("TRUE");
const QString FalseText = QStringLiteral("FALSE");

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The lines of the file's bytes: CR LF, CR and LF each end a line; a final
// line end adds no empty line.
QList<QByteArray> splitByteLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    const qsizetype n = bytes.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        lines << bytes.mid(pos, end - pos);
        pos = end;
        // CR LF is stepped over as one line end; a CR that is the last byte counts alone. The
        // bytes "a", CR, LF, LF, "b" give the lines "a", "" and "b".
        if (pos < n)
            pos += (bytes[pos] == '\r' && pos + 1 < n && bytes[pos + 1] == '\n') ? 2 : 1;
    }
    return lines;
}

} // namespace

bool IniStore::open(const QString &fileName, QString *error)
{
    // The old state is dropped before anything can fail, so after a failed open the store is empty
    // and holds nothing of the file opened before.
    m_fileName = fileName;
    m_readOnly = false;
    m_sections.clear();

    const QByteArray native = QFile::encodeName(fileName);
    struct stat st{};
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return true; // no file yet: the built-in values hold
        if (error)
            *error = errnoText(errno);
        return false;
    }
    QFile file(fileName);
    // The file type is tested before opening, since opening something like a pipe could block.
    // Whatever is not a regular file is reported with the text for a directory.
    if (!S_ISREG(st.st_mode) || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = S_ISREG(st.st_mode) ? file.errorString() : errnoText(EISDIR);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got and does not report a failure itself, so a partly read file is
    // noticed only here.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    loadBytes(bytes);
    // The owner's write bit is the file's read-only attribute; it holds even
    // for a user whom the system would let write anyway.
    m_readOnly = !(st.st_mode & S_IWUSR) || ::access(native.constData(), W_OK) != 0;
    return true;
}

// Turns the bytes into sections and entries. Empty lines and lines that begin with ";" are dropped
// here, so toBytes does not write them back.
void IniStore::loadBytes(const QByteArray &bytes)
{
    m_sections.clear();
    Section *current = nullptr;
    // Lines are cut in the bytes: CR and LF never occur inside a CP932 character.
    for (const QByteArray &line : splitByteLines(bytes)) {
        const QString text = fromAnsi(line);
        if (text.isEmpty() || text.startsWith(u';'))
            continue;
        // "[" and "]" are tested on the text, since a "]" byte may end a
        // two-byte character; once they stand as characters of their own, the
        // bytes between them are the name's.
        if (text.startsWith(u'[') && text.endsWith(u']') && text.size() >= 2) {
            const QString name = text.mid(1, text.size() - 2);
            // A section name that occurs again adds its entries to the first section of that name.
            // Lookups take the first matching entry, so for a repeated name the earlier one
            // counts.
            current = findSection(name);
            if (!current) {
                // Adding a section may move the others in memory, so the pointer is replaced in
                // the same step.
                current = &m_sections.emplace_back();
                current->name = name;
                current->fromFile = true;
                current->rawName = line.mid(1, line.size() - 2);
            }
            continue;
        }
        if (!current)
            continue; // lines before the first section are not kept
        Entry e;
        e.fromFile = true;
        // "=" is never part of a CP932 character, so its first byte is the first "=" of the text.
        const qsizetype eq = line.indexOf('=');
        // A line without "=" is kept only to be written back; lookups by name pass over it. With
        // several signs the first one cuts, so "a=b=c" has the name "a" and the value "b=c".
        if (eq < 0) {
            e.name = text;
            e.rawName = line;
            e.hasEquals = false;
        } else {
            e.rawName = line.left(eq);
            e.rawValue = line.mid(eq + 1);
            e.name = fromAnsi(e.rawName);
            e.value = fromAnsi(e.rawValue);
            // The value as read, against which toBytes tells whether the entry was changed.
            e.readValue = e.value;
        }
        current->entries.push_back(std::move(e));
    }
}

// Ends lines by the same rules as splitByteLines, but on decoded text.
QStringList IniStore::splitLines(const QString &text)
{
    QStringList lines;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        lines << text.mid(pos, end - pos);
        pos = end;
        if (pos < n)
            pos += (text[pos] == u'\r' && pos + 1 < n && text[pos + 1] == u'\n') ? 2 : 1;
    }
    return lines;
}

QByteArray IniStore::toBytes() const
{
    QByteArray out;
    for (const Section &s : m_sections) {
        out += '[' + (s.fromFile ? s.rawName : toAnsi(s.name)) + "]\r\n";
        for (const Entry &e : s.entries) {
            out += e.fromFile ? e.rawName : toAnsi(e.name);
            // An entry set back to the text it was read with counts as unchanged and gets its
            // original bytes again, even where encoding the text anew would give others.
            if (e.hasEquals)
                out += '=' + (e.fromFile && e.value == e.readValue ? e.rawValue : toAnsi(e.value));
            out += "\r\n";
        }
        // This blank line is skipped on loading, so repeated loading and saving does not pile up
        // blank lines.
        out += "\r\n";
    }
    return out;
}

bool IniStore::flush(QString *error)
{
    // A read-only file is a success without any writing, so the result does not tell the caller
    // that something reached the disk.
    if (m_readOnly)
        return true;
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_fileName.isEmpty())
        return fail(QStringLiteral("no file name"));
    // Creates missing parent folders, and succeeds when they exist. mkpath returns only true or
    // false, so any failure is reported as denied access.
    if (!QDir().mkpath(QFileInfo(m_fileName).absolutePath()))
        return fail(errnoText(EACCES));
    return writeFileAtomically(m_fileName, toBytes(), error);
}

std::pair<QString, QString> IniStore::splitPath(const QString &path) const
{
    QString p = path;
    // One pass only halves a run of backslashes, four becoming two, so the replacement repeats
    // until no pair is left.
    while (p.contains(QStringLiteral("\\\\")))
        p.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    while (p.startsWith(u'\\'))
        p.remove(0, 1);
    const qsizetype cut = p.lastIndexOf(u'\\');
    // A name without a backslash belongs to the default section. Otherwise the last one cuts:
    // "Main\ListView_Columns\Item0\Width" is the entry "Width" in the section
    // "Main\ListView_Columns\Item0".
    if (cut < 0)
        return {m_defaultSection, p};
    return {p.left(cut), p.mid(cut + 1)};
}

IniStore::Section *IniStore::findSection(const QString &name)
{
    for (Section &s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

const IniStore::Section *IniStore::findSection(const QString &name) const
{
    // The cast lets both forms share one search; that search changes nothing, and the result is
    // const again.
    return const_cast<IniStore *>(this)->findSection(name);
}

// Tells a missing entry from an empty one: "Width=" gives an empty text, no such line gives no
// value. Callers keep their defaults only in the second case.
std::optional<QString> IniStore::rawValue(const QString &path) const
{
    const auto [section, name] = splitPath(path);
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (e.hasEquals && sameName(e.name, name))
                return e.value;
    return std::nullopt;
}

bool IniStore::sectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

QStringList IniStore::entryNames(const QString &section) const
{
    QStringList names;
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (e.hasEquals)
                names << e.name;
    return names;
}

QStringList IniStore::sectionNames() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names << s.name;
    return names;
}

void IniStore::writeString(const QString &path, const QString &rawText)
{
    if (m_readOnly)
        return;
    // A line break inside a value would end the entry early and turn the rest
    // into entries or sections of its own; the file format cannot hold one.
    QString value = rawText;
    // CR LF becomes two blanks, as each character is replaced by itself.
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const auto [section, name] = splitPath(path);
    Section *s = findSection(section);
    if (!s) {
        s = &m_sections.emplace_back();
        s->name = section;
    }
    for (Entry &e : s->entries) {
        if (e.hasEquals && sameName(e.name, name)) {
            // Only the value changes, so the name keeps the spelling it has in the file. This is
            // the same first match that rawValue reads, so a write is seen by the next read.
            e.value = value;
            return;
        }
    }
    Entry &added = s->entries.emplace_back();
    added.name = name;
    added.value = value;
}

void IniStore::writeInteger(const QString &path, int value)
{
    writeString(path, QString::number(value));
}

void IniStore::writeBoolean(const QString &path, bool value)
{
    writeString(path, fromBoolean(value));
}

void IniStore::eraseSection(const QString &section)
{
    if (m_readOnly)
        return;
    // Only the section of this very name goes; sections whose names merely begin with it stay.
    std::erase_if(m_sections, [&](const Section &s) { return sameName(s.name, section); });
}

std::optional<int> IniStore::toInteger(const QString &text)
{
    // An empty text counts as 0 and not as an error, which the boolean and enumeration conversions
    // below inherit.
    if (text.isEmpty())
        return 0;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+')
        ++i;
    if (i == text.size())
        return std::nullopt;
    // Checked by hand because toInt also accepts blanks around the number, so " 5" is refused
    // here, while "+5" and "-5" pass.
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < u'0' || text[k] > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt; // out of range
    return value;
}

std::optional<bool> IniStore::toBoolean(const QString &text)
{
    static const QStringList trueWords{TrueText, QStringLiteral("YES"), QStringLiteral("Y")};
    static const QStringList falseWords{FalseText, QStringLiteral("NO"), QStringLiteral("N")};
    if (trueWords.contains(text, Qt::CaseInsensitive))
        return true;
    if (falseWords.contains(text, Qt::CaseInsensitive))
        return false;
    // Numbers come after the words: "2" and "-1" are true, "0" and an empty text are false, and
    // "on" converts to nothing.
    if (const auto n = toInteger(text))
        return *n != 0;
    return std::nullopt;
}

std::optional<int> IniStore::toEnumeration(const QString &text, const QStringList &identifiers)
{
    // Names are tried before numbers. With the three alignment names, "tacenter" and "2" both give
    // 2, "3" gives nothing, and an empty text gives 0, the first name.
    for (qsizetype i = 0; i < identifiers.size(); ++i)
        if (sameName(identifiers[i], text))
            return int(i);
    const auto n = toInteger(text);
    if (n && *n >= 0 && *n < identifiers.size())
        return n;
    return std::nullopt;
}

QString IniStore::fromBoolean(bool value)
{
    return value ? TrueText : FalseText;
}
