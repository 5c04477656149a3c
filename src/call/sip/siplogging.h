#pragma once

/**
 * Routes the SIP stack's own log into Qt logging (category quorlin.sip.stack)
 * for the whole process; the first call does it, later calls do nothing.
 */
void routeLogging();
