#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

class TJob;

/** A JSON text that does not describe job lists; the message says what is wrong. */
class JobJsonError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * The two job lists as JSON: {"OutboxJobs": [...], "SentJobs": [...]}, each
 * item an object with its ID, its Index and every stored field, texts in UTF-8
 * and date-times as numbers that read back to the same double.
 */
QByteArray jobsToJson(const TJob &outbox, const TJob &sent);

/**
 * Fills the (empty) lists from JSON of the same shape. Missing fields keep the
 * creation defaults; ID and Index are accepted and ignored (a list's order is
 * the array's). Throws JobJsonError on bad JSON, an unknown field or a wrong type.
 */
void jobsFromJson(const QByteArray &json, TJob &outbox, TJob &sent);
