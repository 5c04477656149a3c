#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

/**
 * Log lines for the journal. Under systemd, standard error is a stream into
 * the journal, which reads a "<N>" syslog priority at the start of each line;
 * Debian's Qt has no journald backend of its own. Elsewhere nothing changes.
 */
namespace JournalLog {

/** The syslog priorities used here. */
enum Priority { Alert = 1, Critical = 2, Error = 3, Warning = 4, Info = 6, Debug = 7 };

/**
 * Whether standard error is the journal's stream: JOURNAL_STREAM holds its
 * "device:inode", which a redirection of standard error no longer matches.
 */
bool stderrIsJournal();

/**
 * When standard error is the journal's stream, every log message goes there
 * with its priority from now on. Call before anything logs.
 */
void install();

/** `text` with "<priority>" before each of its lines, each ending in a newline. */
QByteArray withPriority(int priority, const QByteArray &text);

/** The priority a message type is logged with. */
int priorityOf(QtMsgType type);

/** Writes one message of the program's own (not through Qt logging) to standard error, ending it with a newline. */
void print(int priority, const QString &text);

} // namespace JournalLog
