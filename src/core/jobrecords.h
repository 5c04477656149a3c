#pragma once

#include "jobfile.h"

#include <QByteArray>

#include <functional>

class QFile;
class TJob;

/**
 * The record reader and writer of the job file: a 32-bit count and that many
 * item records for each of the two lists. JobFile::Serialize and Deserialize
 * are these on memory; the file (jobfile.cpp) uses the two below.
 */
namespace JobRecords {

/**
 * Writes the two lists, handing the bytes to `sink` a chunk at a time (the
 * last one when all is written): a large file never sits in memory twice, once
 * as jobs and once as bytes. A record that cannot be written raises
 * QuorlinError, as does `sink`.
 */
void write(const TJob &outbox, const TJob &sent, const std::function<void(const QByteArray &)> &sink);

/**
 * Replaces the contents of the two lists with the records of the open `file`,
 * parsed a window at a time as it is read (see JobFile::Deserialize for what
 * the lists keep on an error). `sized` runs once the file's size is taken,
 * before its content is read. With `defaulted`, the fields each record left
 * out are appended there (JobFile::DefaultedFields).
 */
void read(QFile &file, TJob &outbox, TJob &sent, const std::function<void()> &sized,
          JobFile::DefaultedFields *defaulted = nullptr);

} // namespace JobRecords
