#pragma once

#include "error.h"

/** What went wrong with a request, as the HTTP layer tells it to the client (HttpApi maps each to a status code). */
enum class ApiErrorKind
{
    BadRequest,  ///< the request is malformed or asks for what the job service refuses
    NotFound,    ///< it names a job or a number list that there is none of
    Conflict,    ///< it contradicts the state of what it names
    TooMany,     ///< taking it would go beyond a limit of the settings
    Unavailable, ///< the receiver cannot serve it now
};

/**
 * A refused request: its kind and the text the client gets, exactly as it
 * stands. The controllers raise it; only HttpApi turns it into a status code.
 * Any other QuorlinError that reaches HttpApi (the job service's refusals, a
 * malformed notification) is a bad request with its own text.
 */
class ApiError : public QuorlinError
{
public:
    ApiError(ApiErrorKind kind, QString message)
        : QuorlinError(std::move(message)), m_kind(kind)
    {
    }
    ApiErrorKind kind() const { return m_kind; }

private:
    ApiErrorKind m_kind;
};
