#include "calloutcome.h"

#include "linedevice.h"

namespace {
// Telephony disconnect modes that other lines than SIP report.
constexpr uint32_t ModeReject = 0x04;
constexpr uint32_t ModeBusy = 0x20;
constexpr uint32_t ModeNoAnswer = 0x40;
} // namespace

QString callOutcomeName(CallOutcome outcome)
{
    switch (outcome) {
    case CallOutcome::Acknowledged: return QStringLiteral("acknowledged");
    case CallOutcome::Stopped: return QStringLiteral("stopped");
    case CallOutcome::NoAnswer: return QStringLiteral("no_answer");
    case CallOutcome::Busy: return QStringLiteral("busy");
    case CallOutcome::Failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

void CallOutcomeTracker::status(uint32_t state, uint32_t reason)
{
    if (state == LINECALLSTATE_BUSY) {
        m_busy = true;
    } else if (state == LINECALLSTATE_DISCONNECTED && !m_connected) {
        m_disconnected = true;
        // The last attempt's reason holds: retries may follow a busy attempt.
        m_busy = reason == 486 || reason == 600 || reason == 603 || reason == ModeReject || reason == ModeBusy;
        m_noAnswer = reason == 408 || reason == 480 || reason == 487 || reason == ModeNoAnswer;
    }
}

CallOutcome CallOutcomeTracker::outcome(TJobExitCode code) const
{
    if (code == jeReceiver)
        return CallOutcome::Acknowledged;
    if (code == jeCaller)
        return CallOutcome::Stopped;
    if (m_connected)
        return CallOutcome::NoAnswer;
    if (m_busy)
        return CallOutcome::Busy;
    if (m_noAnswer)
        return CallOutcome::NoAnswer;
    // Ended before the line gave up (the answer timer): it was ringing unanswered.
    if (!m_failed && !m_disconnected)
        return CallOutcome::NoAnswer;
    return CallOutcome::Failed;
}
