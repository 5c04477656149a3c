#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class Context;
class JobService;

/**
 * What an action of a controller answers: its JSON result, and whether it
 * created what it names; or, for the endpoints that machines read as they
 * stand (health, metrics), a status and a text.
 */
struct ApiResult
{
    QJsonObject body;
    bool created = false; ///< a new job: 201 rather than 200
    int textStatus = 0;   ///< not 0: the answer is `text` with this status
    QByteArray text = {};

    static ApiResult plain(int status, QByteArray text)
    {
        ApiResult r;
        r.textStatus = status;
        r.text = std::move(text);
        return r;
    }
};

/** The door name that the jobs created over HTTP keep (JobService::origin). */
QString httpOrigin();

/**
 * Raises ApiError TooMany when as many jobs that came over HTTP are in the
 * outbox without a result, whatever their status, as the receiver takes
 * (Config.HttpMaxJobs): no client can fill the outbox or the job file.
 */
void requireRoomForJob(const Context &ctx, const JobService &jobs);
