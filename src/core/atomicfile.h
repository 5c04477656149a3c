#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

/**
 * Replaces the content of `fileName` so that a failure or a kill never leaves
 * the file half written: `produce` writes the new content into a temporary
 * file beside the target, which is synced to disk and then renamed over the
 * target; the rename is synced as well.
 *
 * - A symbolic link is followed (also a chain of them, and one whose target
 *   does not exist yet): its target is replaced, and the link stays a link.
 * - An existing file keeps its permissions; a new one gets those of any newly
 *   created file.
 * - Where the folder allows no new file but the file itself is writable, the
 *   file is truncated and written in place, as a plain save would.
 *
 * `produce` returns false when its writing failed. Returns false when the file
 * could not be written, with the reason in `error`; the old content is then
 * unchanged (except after a failed write in place). An exception from
 * `produce` discards the temporary file and propagates.
 */
bool writeFileAtomically(const QString &fileName, const std::function<bool(QIODevice &)> &produce,
                         QString *error = nullptr);

/** The same with the whole content at hand. */
bool writeFileAtomically(const QString &fileName, const QByteArray &content, QString *error = nullptr);
