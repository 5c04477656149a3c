/*
 * Writes, reads back and removes the D-Bus service file through which the bus starts the program
 * on demand, and recognises the command line switches that go with it. Registration quotes each
 * path and argument into one Exec line; reading splits that line again with the matching rules, so
 * execWord and splitExecLine must change together. The activation check builds on what was read to
 * tell whether the registered program uses the same data folder.
 */
#include "registration.h"

#include "automationnames.h"
#include "lifetime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The switches as the program takes them on its command line.
const QString SwitchRegServer = QStringLiteral("REGSERVER");
const QString SwitchUnregServer = QStringLiteral("UNREGSERVER");
const QString SwitchAutomation = QStringLiteral("AUTOMATION");
const QString SwitchEmbedding = QStringLiteral("EMBEDDING");

// One word of the Exec line: the bus daemon splits it as a shell would, so
// anything beyond plain path characters goes in single quotes.
QString execWord(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // An empty word also comes here, since the pattern needs at least one character, and is
    // written as two quotes so that it keeps its place.
    QString quoted = word;
    // A quote cannot stand inside single quotes, so the text is closed, an escaped quote added and
    // the text opened again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// Splits an Exec line written by execWord: plain words and single-quoted parts.
QStringList splitExecLine(const QString &line)
{
    QStringList words;
    QString word;
    // Tells an empty quoted word, which is kept, from the gap between words, which is not.
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'\'') {
            // Without a closing quote the rest of the line belongs to the word, and the loop ends.
            const qsizetype close = line.indexOf(u'\'', i + 1);
            word += line.mid(i + 1, close < 0 ? -1 : close - i - 1);
            i = close < 0 ? line.size() : close;
            inWord = true;
        } else if (c == u'\\' && i + 1 < line.size()) {
            // Takes the next character literally. In 'it'\''s' the three parts it, ' and s join
            // into one word, it's, as no space lies between them.
            word += line.at(++i);
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it to end it.
    if (inWord)
        words << word;
    return words;
}

// Returns false so that callers can report and leave in one statement; a null error drops the
// text.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// The first argument that matches decides, and case is ignored. One leading slash or any number of
// dashes is removed, so /RegServer, --regserver and the bare word are all the same switch. The
// bare form matters: registerServer writes AUTOMATION without a prefix.
ServerSwitch parseServerSwitch(const QStringList &arguments)
{
    for (const QString &arg : arguments) {
        QString word = arg;
        if (word.startsWith(u'/'))
            word.remove(0, 1);
        else
            while (word.startsWith(u'-'))
                word.remove(0, 1);
        if (word.compare(SwitchRegServer, Qt::CaseInsensitive) == 0)
            return ServerSwitch::RegServer;
        if (word.compare(SwitchUnregServer, Qt::CaseInsensitive) == 0)
            return ServerSwitch::UnregServer;
        if (word.compare(SwitchAutomation, Qt::CaseInsensitive) == 0
            || word.compare(SwitchEmbedding, Qt::CaseInsensitive) == 0)
            return ServerSwitch::Automation;
    }
    return ServerSwitch::None;
}

QString activationFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("dbus-1/services/") + AutomationNames::Service + QStringLiteral(".service"));
}

bool registerServer(const QString &exePath, const QStringList &extraArgs, QString *error)
{
    // The path is made absolute because the bus daemon does not start the program from the current
    // folder of this run.
    QStringList exec{execWord(QFileInfo(exePath).absoluteFilePath()), SwitchAutomation};
    for (const QString &arg : extraArgs)
        exec << execWord(arg);
    // Both values go in with a single arg call, so a %1 or %2 within a path is not taken for a
    // placeholder.
    const QString text = QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(AutomationNames::Service, exec.join(u' '));

    const QString path = activationFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(error, QStringLiteral("cannot create the folder of %1").arg(path));
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier
    // registration as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

// The result counts as existing only once an Exec line has yielded a program; a file that is
// missing or cannot be opened gives the default result.
RegisteredServer registeredServer()
{
    RegisteredServer r;
    QFile file(activationFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return r;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (!line.startsWith(QStringLiteral("Exec=")))
            continue;
        QStringList words = splitExecLine(line.mid(5));
        if (words.isEmpty())
            return r;
        r.program = words.takeFirst();
        r.arguments = words;
        // Stops one short of the end, so a closing --data-dir without a value is ignored; if it is
        // given twice, the later value holds.
        for (qsizetype i = 0; i + 1 < words.size(); ++i)
            if (words.at(i) == u"--data-dir")
                r.dataDir = words.at(i + 1);
        r.exists = true;
    }
    return r;
}

ActivationCheck checkActivation(const QString &dataDir)
{
    ActivationCheck check;
    const RegisteredServer registered = registeredServer();
    if (!registered.exists)
        return check;
    // Without --data-dir the registered program keeps its data where its own folder says.
    check.registeredDataDir = registered.dataDir.isEmpty()
        ? resolveDataDir(QString(), QFileInfo(registered.program).absolutePath())
        : registered.dataDir;
    // Canonical paths resolve links and dots, so two spellings of one existing folder compare
    // equal.
    check.action = QDir(check.registeredDataDir).canonicalPath() == QDir(dataDir).canonicalPath()
        ? ActivationCheck::InPlace
        : ActivationCheck::OtherFolder;
    return check;
}

// A data folder given explicitly rules this out, even for a program within the system prefix.
bool registersItself(const QString &executableDir, bool dataDirGiven)
{
    return !dataDirGiven && inSystemPrefix(executableDir);
}

bool unregisterServer(QString *error)
{
    QFile file(activationFilePath());
    // No file means nothing to undo, which counts as success, so a repeated call does no harm.
    if (file.exists() && !file.remove())
        return fail(error, QStringLiteral("cannot remove %1: %2").arg(file.fileName(), file.errorString()));
    return true;
}
