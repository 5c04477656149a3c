#pragma once

#include <QString>

class TJobProp;

/** Sends the ending notice mail of a job. */
class NoticeMailer
{
public:
    virtual ~NoticeMailer() = default;
    /**
     * Sends `text` as the body of one mail to `recipients` (addresses separated
     * by commas, each optionally with a display name), from the server, sender
     * and subject of `config`. Blocks until sent or failed; raises nothing.
     * Returns an empty text on success, or when no server is configured
     * (nothing is sent); otherwise the error's text, for the job's log.
     */
    virtual QString SendEndingNotice(const TJobProp &config, const QString &recipients, const QString &text) = 0;
};
