#pragma once

#include "job.h"

#include <QString>

/** What differs between two lists in the fields the job file keeps (empty: nothing). */
QString differences(const TJob &a, const TJob &b);

/**
 * Gives each item the values that the writer leaves out and a read fills with
 * the creation defaults: an empty comment becomes the text of "now", a
 * date-time of exactly 0 becomes "now" (an end time the default duration after
 * it). What a write and a read give back is then equal to the list.
 */
void asReadBack(TJob &list);

/** Makes every text the window and the notice mail show of each job. */
void showEveryJob(const TJob &list);

class Context;

/**
 * Shows every job that `who` made in the outbox, gives them the values a read
 * fills in, writes both lists and reads them back: the first thing that went
 * wrong, or empty.
 */
QString showSaveAndReadBack(Context &ctx, const QString &who);
