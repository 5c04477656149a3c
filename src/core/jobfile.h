#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class Context;
class TJob;

/**
 * The job file: for OutboxJobs and SentJobs a 32-bit count and that many item
 * records (component streams), little-endian, texts in CP932 (kept as their
 * bytes: a job that nobody changed is written back byte for byte). Errors are
 * raised as QuorlinError with the user's text.
 */
namespace JobFile {

/** Serialises the two lists exactly as they are written to disk. */
QByteArray Serialize(const TJob &outbox, const TJob &sent);

/**
 * Replaces the contents of the two lists with the records in `data`. New items
 * continue each list's IDs and take the creation defaults (one "now" for the
 * whole load) for what their records leave out. On an error, the list being
 * read keeps the items read so far, the failing one included with the fields
 * read before the failure; a failure in the outbox part leaves `sent` as it was.
 * The texts keep the bytes of the file and share the memory of `data`.
 */
void Deserialize(const QByteArray &data, TJob &outbox, TJob &sent);

/**
 * Reads the whole of `fileName` into memory, then into the lists as
 * Deserialize does; a file that does not exist changes nothing, one that
 * cannot be opened raises "ファイル %s は開けません". A file cut short while it
 * is read gives "ストリームからの読み込みエラー".
 */
void Read(TJob &outbox, TJob &sent, const QString &fileName);

/**
 * The fields that a record may leave out (the writer leaves out an empty
 * comment and a zero date-time) and the reader then fills with a creation
 * default: the new item's moment, and that moment's text as its comment.
 */
enum Defaulted : uint8_t {
    DefaultedComment = 1,
    DefaultedStartTime = 2,
    DefaultedEndTime = 4,
    DefaultedNextTime = 8,
};
/** For each item read, in list order, the Defaulted flags of the fields its record left out. */
struct DefaultedFields
{
    std::vector<uint8_t> outbox;
    std::vector<uint8_t> sent;
};
/** Read, telling in `defaulted` (when given) which fields of each record were left out. */
void Read(TJob &outbox, TJob &sent, const QString &fileName, DefaultedFields *defaulted);

/**
 * For tests: `hook` runs each time Read has opened a file and taken its size,
 * before it reads the content (an empty function removes it).
 */
void setReadHook(std::function<void()> hook);

/**
 * For tests: the size of the window through which Read takes a file, so that
 * small files cross window edges as large ones do (0: the usual size).
 */
void setReadWindowSize(qsizetype bytes);

/**
 * Reads `fileName` into the run's lists. The file is read whole before the
 * lists change: on any error they keep what they had. Queue copies whose jobs the read
 * destroys are dropped, and the copy being called is detached from its job,
 * so that no reference to a destroyed job is followed. Refreshes the views.
 * The jobs then get what the sidecar beside the file keeps for them (JobSidecar).
 */
void Read(Context &ctx, const QString &fileName);

/**
 * Writes the lists to `fileName` through a temporary file in the same folder
 * that replaces it only once the new content is complete and synced, so that a
 * failure or a kill leaves the old file as it was. It is never written in
 * place: in a folder that allows no new file the save fails. Raises
 * "ファイル %s を作成できません" (the folder refused the temporary file) or
 * "ストリームへの書き込みエラー", with the system's reason in
 * QuorlinError::reason().
 */
void Write(const TJob &outbox, const TJob &sent, const QString &fileName);
/** The same with the content at hand (Serialize's), e.g. built on another thread. */
void WriteContent(const QByteArray &content, const QString &fileName);
/** The same for the run's lists, followed by the sidecar beside the file (JobSidecar). */
void Write(const Context &ctx, const QString &fileName);

/** The 80-bit extended real of a date-time: the double widened exactly. */
std::array<uint8_t, 10> toExtended(double value);
/** The double nearest to a 10-byte extended real (ties to even). */
double fromExtended(const uint8_t *bytes);

} // namespace JobFile
