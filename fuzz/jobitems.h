#pragma once

#include "job.h"

#include <QString>

/** What differs between two lists in the fields the job file keeps (empty: nothing). */
QString differences(const TJob &a, const TJob &b);

/** Makes every text the window and the notice mail show of each job. */
void showEveryJob(const TJob &list);
