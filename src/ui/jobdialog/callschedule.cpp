#include "callschedule.h"

#include "job.h"

#include <algorithm>

QList<TDateTime> UpcomingCallTimes(TJobItem &job, TDateTime now, int count)
{
    QList<TDateTime> times;
    // The scheduler calls a started job at the first tick at which its start
    // and its next call time have both come.
    TDateTime at = std::max({now, job.StartTime, job.NextTime});
    while (times.size() < count && at <= job.EndTime) {
        times.append(at);
        // The scheduler moves the next time past the call with the count
        // before the call, then the dispatcher counts the call.
        job.StepNextTime(at);
        ++job.CallCount;
        at = std::max(at, job.NextTime);
    }
    return times;
}
