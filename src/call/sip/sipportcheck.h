#pragma once

#include <QString>

// Whether the SIP stack really listens on its port: the stack starts even
// when its socket cannot be bound, so the sockets of this process are read.

/** The local port of `fd` when it is a socket of `type` (SOCK_DGRAM, SOCK_STREAM) that listens; -1 otherwise. */
int listeningPortOf(int fd, int type);
/** The socket of `type` listening on `port` in this process, -1 if none is found. */
int findSocket(int port, int type);
/** Why `port` cannot be bound for `type` on `address` (empty: all), in the system's words; empty when it can be bound now. */
QString bindFailure(int port, int type, const QString &address);
