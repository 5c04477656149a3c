#pragma once

#include <QString>
#include <functional>

class QObject;
class TJobProp;

/**
 * The HTTP receiver's connection test: calls the running program's own API
 * (the queue's list) at the address and with the token and TLS files of
 * `settings`, without blocking, as a child of `owner` (so it ends when `owner`
 * goes and `done` never runs after that), and hands the outcome in words to
 * `done`: ok for a 2xx answer; a token refused, an error status or no answer
 * within five seconds is not. An address that cannot be read ends the test at once,
 * before this returns. The program's own certificate is trusted, whoever
 * signed it; no other certificate is.
 */
void testHttpConnection(QObject *owner, const TJobProp &settings, std::function<void(bool ok, const QString &text)> done);
