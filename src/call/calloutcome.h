#pragma once

#include "job.h"

#include <QString>
#include <cstdint>

/** How one dialled call ended, as monitoring counts it. */
enum class CallOutcome {
    Acknowledged, ///< the callee stopped the calls with the keys
    Stopped,      ///< the operator (or the alert's source) stopped them
    NoAnswer,     ///< nobody answered, or the callee answered and did not acknowledge in time
    Busy,         ///< busy or declined by the callee
    Failed,       ///< the line or the network could not set the call up
};

/** The label monitoring gives an outcome: "acknowledged", "stopped", "no_answer", "busy", "failed". */
QString callOutcomeName(CallOutcome outcome);

/**
 * Follows the line events of one call and tells how it ended. The reason of a
 * disconnected status is the SIP status code on the SIP line and the
 * telephony disconnect mode on other lines; both are read: 486, 600 and 603
 * (busy, busy everywhere, declined) and the modes busy and rejected count as
 * busy, 408, 480 and 487 and the mode "no answer" as no answer, anything else
 * that never connected as a failure.
 */
class CallOutcomeTracker
{
public:
    void begin() { *this = CallOutcomeTracker(); }
    /** A LINE_CALLSTATE status with its state and reason. */
    void status(uint32_t state, uint32_t reason);
    void connected() { m_connected = true; }
    /** The line's fail event, or an error that ended the call. */
    void failed() { m_failed = true; }

    /** The outcome, given the exit code the call left on its item. */
    CallOutcome outcome(TJobExitCode code) const;

private:
    bool m_connected = false;
    bool m_busy = false;
    bool m_noAnswer = false;
    bool m_failed = false;
    bool m_disconnected = false;
};
