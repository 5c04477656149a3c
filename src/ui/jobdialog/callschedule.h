#pragma once

#include "datetime.h"

#include <QList>

class TJobItem;

/**
 * The call times that `job` would get if it were started at `now`, at most
 * `count` of them: the first once its start time and next call time have both
 * come, each further one where the next-time rule (`StepNextTime`, with the
 * opening interval for the first calls) puts it, and none after `EndTime`.
 *
 * Call times that have already gone by when a call is placed are used up
 * without a call, as the scheduler does while the previous copy is still
 * queued; the calls themselves are taken to last no time.
 *
 * `job` serves as the scratch pad: its `NextTime` and `CallCount` are advanced.
 */
QList<TDateTime> UpcomingCallTimes(TJobItem &job, TDateTime now, int count);
