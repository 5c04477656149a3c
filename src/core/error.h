#pragma once

#include <QString>
#include <exception>

/**
 * Base of every error that this program raises on purpose. The message is the
 * text the user or the job's log gets, exactly as it stands.
 */
class QuorlinError : public std::exception
{
public:
    explicit QuorlinError(QString message);
    /** With the system's reason for the log, beside the fixed text the user sees. */
    QuorlinError(QString message, QString reason);
    const QString &message() const { return m_message; }
    /** The system's reason (for a file error), or empty. */
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QString m_reason;
    QByteArray m_utf8;
};

/** A list position outside the list ("リストのインデックスが範囲を超えています (%d)"). */
class EListError : public QuorlinError
{
public:
    explicit EListError(int index);
};

/** The caption of every error box and error line: "エラー" in the run's language. */
QString errorCaption();

/** Text of any exception, for log lines and status text. */
QString errorText(const std::exception &e);
/** The text of an exception with the system's reason after it when there is one ("text (reason)"). */
QString errorTextWithReason(const std::exception &e);

/**
 * Text from outside (a client, a payload, a number) as it may stand in a log
 * line: a backslash, a line break or any other control character (C0, DEL,
 * C1, the Unicode line and paragraph separators) becomes an escape ("\n",
 * "\x07", "\u2028"), so that it can neither forge a line nor hide one.
 */
QString escapedText(const QString &text);
/** escapedText in double quotes. */
QString quotedText(const QString &text);
/** `text` without its control characters (as escapedText counts them); what a window shows of outside text. */
QString withoutControls(const QString &text);
