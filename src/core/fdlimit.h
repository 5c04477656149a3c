#pragma once

#include <QString>

/**
 * The descriptors of the process. The soft limit is raised to the hard one
 * at start, so that many connections cannot run the program out of
 * descriptors for its saves and calls; receivers that take connections keep
 * below descriptorBudget().
 */
namespace Descriptors {

/**
 * Raises the soft RLIMIT_NOFILE to the hard limit. Returns the soft limit in
 * force afterwards; `note` gets a line for the log when it could not be raised.
 */
long raiseLimit(QString *note = nullptr);

/** The soft limit now. */
long limit();

/** Descriptors kept free for the job file, the journal, the log, calls and their audio. */
constexpr long Reserve = 256;

/**
 * How many connections a receiver may hold open at most: the soft limit less
 * the reserve, and never more than `ceiling` nor fewer than 16.
 */
long connectionBudget(long ceiling);

} // namespace Descriptors
