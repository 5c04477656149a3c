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
 * - An existing file keeps its permissions; a new one is readable and
 *   writable by its owner only (0600).
 * - The file is never written in place: where the folder allows no new file
 *   (even when the file itself is writable), the save fails and the file
 *   stays as it was.
 *
 * `produce` returns false when its writing failed. Returns false when the file
 * could not be written, with the system's reason in `error`; the old content
 * is then unchanged. `opened`, when given, tells whether the temporary file
 * could be made at all (false: the folder refused it). An exception from
 * `produce` discards the temporary file and propagates.
 */
bool writeFileAtomically(const QString &fileName, const std::function<bool(QIODevice &)> &produce,
                         QString *error = nullptr, bool *opened = nullptr);

/** The same with the whole content at hand. */
bool writeFileAtomically(const QString &fileName, const QByteArray &content, QString *error = nullptr);

/**
 * What tells that another program replaced or changed a file since it was
 * last seen: its device, inode, size and modification time. A path that is
 * not a regular file has none (`exists` false).
 */
struct FileStamp
{
    bool exists = false;
    quint64 device = 0, inode = 0;
    qint64 size = 0, mtimeNs = 0;
    bool operator==(const FileStamp &) const = default;

    static FileStamp of(const QString &fileName);
};
