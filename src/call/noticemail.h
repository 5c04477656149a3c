#pragma once

#include <QString>

#include <functional>

class TJobProp;

/** Sends the ending notice mail of a job. */
class NoticeMailer
{
public:
    /** Called with an empty text when the mail went out, or with the error's text, for the job's log. */
    using Done = std::function<void(const QString &error)>;

    virtual ~NoticeMailer() = default;
    /**
     * Sends `text` as the body of one mail to `recipients` (addresses separated
     * by commas, each optionally with a display name), from the server, sender
     * and subject of `config`, without making the caller wait for the server.
     * `done` follows on the caller's thread, never after the mailer has gone;
     * with no server configured nothing is sent and `done` gets an empty text.
     * Raises nothing.
     */
    virtual void SendEndingNotice(const TJobProp &config, const QString &recipients, const QString &text, Done done) = 0;
};
