#pragma once

#include "datetime.h"

#include <QList>

class TJobItem;

/**
 * The call times that `job` would get if it were started at `now`, at most
 * `count` of them: the first once its start time and next call time have both
 * come, each further one where the scheduler's next-time rule
 * (`TJobItem::StepNextTime(now)`) puts it, and none after `EndTime`. The
 * calls themselves are taken to last no time.
 *
 * `job` serves as the scratch pad: its `NextTime` and `CallCount` are advanced.
 */
QList<TDateTime> UpcomingCallTimes(TJobItem &job, TDateTime now, int count);
