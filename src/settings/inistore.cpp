#include "inistore.h"

#include "textcodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Writes all of `data` to `fd`, resuming after short writes and signals.
bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

bool IniStore::open(const QString &fileName, QString *error)
{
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
    if (!S_ISREG(st.st_mode) || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = S_ISREG(st.st_mode) ? file.errorString() : errnoText(EISDIR);
        return false;
    }
    const QByteArray bytes = file.readAll();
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

void IniStore::loadBytes(const QByteArray &bytes)
{
    m_sections.clear();
    Section *current = nullptr;
    for (const QString &line : splitLines(fromAnsi(bytes))) {
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            const QString name = line.mid(1, line.size() - 2);
            current = findSection(name);
            if (!current) {
                m_sections.push_back(Section{name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        if (!current)
            continue; // lines before the first section are not kept
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            current->entries.push_back(Entry{line, QString(), false});
        else
            current->entries.push_back(Entry{line.left(eq), line.mid(eq + 1), true});
    }
}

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
    QString text;
    for (const Section &s : m_sections) {
        text += u'[' + s.name + QStringLiteral("]\r\n");
        for (const Entry &e : s.entries) {
            text += e.name;
            if (e.hasEquals)
                text += u'=' + e.value;
            text += QStringLiteral("\r\n");
        }
        text += QStringLiteral("\r\n");
    }
    return toAnsi(text);
}

bool IniStore::flush(QString *error)
{
    if (m_readOnly)
        return true;
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_fileName.isEmpty())
        return fail(QStringLiteral("no file name"));

    const QFileInfo info(m_fileName);
    const QString dir = info.absolutePath();
    if (!QDir().mkpath(dir))
        return fail(errnoText(EACCES));

    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp = QFile::encodeName(dir) + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(errnoText(errno));

    // The new file gets the old one's permissions, or those of a newly created file.
    struct stat old{};
    mode_t mode;
    if (::stat(target.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    const QByteArray bytes = toBytes();
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(errnoText(err));
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::pair<QString, QString> IniStore::splitPath(const QString &path) const
{
    QString p = path;
    while (p.contains(QStringLiteral("\\\\")))
        p.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    while (p.startsWith(u'\\'))
        p.remove(0, 1);
    const qsizetype cut = p.lastIndexOf(u'\\');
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
    return const_cast<IniStore *>(this)->findSection(name);
}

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
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const auto [section, name] = splitPath(path);
    Section *s = findSection(section);
    if (!s) {
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    for (Entry &e : s->entries) {
        if (e.hasEquals && sameName(e.name, name)) {
            e.value = value;
            return;
        }
    }
    s->entries.push_back(Entry{name, value, true});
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
    std::erase_if(m_sections, [&](const Section &s) { return sameName(s.name, section); });
}

std::optional<int> IniStore::toInteger(const QString &text)
{
    if (text.isEmpty())
        return 0;
    qsizetype i = 0;
    if (text[0] == u'-' || text[0] == u'+')
        ++i;
    if (i == text.size())
        return std::nullopt;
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
    if (const auto n = toInteger(text))
        return *n != 0;
    return std::nullopt;
}

std::optional<int> IniStore::toEnumeration(const QString &text, const QStringList &identifiers)
{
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
