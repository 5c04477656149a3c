#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a rename durable. The folder of a followed link is the one that
// matters, so it is taken from the file that was really written.
void syncFolder(const QString &fileName)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a folder that cannot be synced still holds the new file
    ::fsync(fd);
    ::close(fd);
}

// The file that a save of `fileName` writes: the end of its chain of links.
QString finalTarget(const QString &fileName)
{
    QFileInfo info(fileName);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

} // namespace

bool writeFileAtomically(const QString &fileName, const std::function<bool(QIODevice &)> &produce, QString *error,
                         bool *opened)
{
    if (opened)
        *opened = false;
    // QSaveFile follows links to their target itself; it is named here too so
    // that the folder synced afterwards is the target's.
    const QString target = finalTarget(fileName);
    QSaveFile file(target);
    // Never written in place: where the folder refuses the temporary file
    // (no permission, no inode left, a read-only or immutable folder), the
    // save fails and the old file stays whole. A file truncated and then cut
    // short by a full disk or a kill would be lost.
    file.setDirectWriteFallback(false);
    auto fail = [&file, error] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    const bool isNew = !QFileInfo::exists(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();
    // A new file is this user's alone: the program's files hold numbers, logs and sealed passwords.
    if (isNew)
        ::fchmod(file.handle(), 0600);
    if (opened)
        *opened = true;
    if (!produce(file) || file.error() != QFileDevice::NoError)
        return fail();
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    syncFolder(target);
    return true;
}

bool writeFileAtomically(const QString &fileName, const QByteArray &content, QString *error)
{
    return writeFileAtomically(
        fileName,
        [&content](QIODevice &out) {
            // A short write is resumed; the write after it says why (a full disk, a size limit).
            for (qsizetype done = 0; done < content.size();) {
                const qint64 n = out.write(content.constData() + done, content.size() - done);
                if (n <= 0)
                    return false;
                done += qsizetype(n);
            }
            return true;
        },
        error);
}

FileStamp FileStamp::of(const QString &fileName)
{
    struct stat st {};
    if (fileName.isEmpty() || ::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
