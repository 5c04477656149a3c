#include "callschedule.h"

#include "job.h"

#include <algorithm>
#include <cmath>

QList<TDateTime> UpcomingCallTimes(TJobItem &job, TDateTime now, int count)
{
    QList<TDateTime> times;
    TDateTime at = std::max({now, job.StartTime, job.NextTime});
    while (times.size() < count && at <= job.EndTime) {
        times.append(at);
        // The scheduler advances the next time with the count before the call,
        // then the dispatcher counts the call.
        job.StepNextTime();
        ++job.CallCount;
        if (job.NextTime <= at) {
            // Slots already past are stepped over one per tick without a call,
            // so the count stays and so does the step: skip them all at once
            // (a job that started years ago would take millions of steps).
            // The step is taken from zero so that it carries no rounding of
            // the large date-time.
            const TDateTime from = job.NextTime;
            job.NextTime = 0;
            job.StepNextTime();
            const TDateTime step = job.NextTime;
            job.NextTime = from;
            if (step > 0) {
                job.NextTime += std::floor((at - job.NextTime) / step) * step;
                while (job.NextTime <= at)
                    job.NextTime += step;
            }
        }
        at = std::max(at, job.NextTime);
    }
    return times;
}
