#pragma once

#include <QHash>
#include <QString>

/**
 * Converts a PCM WAV file (mono or stereo, 8 to 48 kHz, 8 to 32 bit or float)
 * into a 16-bit mono WAV file at `targetRate`, the form the call's player
 * needs. Returns the duration of the audio in milliseconds. Raises
 * ETapiWaveFail with a readable message when the source is missing, is no
 * WAV file, cannot be read or has a format outside that range.
 */
qint64 convertWave(const QString &source, const QString &target, int targetRate);

/**
 * convertWave that remembers what it wrote: a message played again (a ready
 * message repeats until the callee presses a key) is not converted again
 * while neither its source nor the converted file has changed.
 */
class WaveConversions
{
public:
    qint64 convert(const QString &source, const QString &target, int targetRate);

private:
    struct FileId
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 mtimeNs = 0;
        bool operator==(const FileId &) const = default;
    };
    static FileId idOf(const QString &path);
    struct Done
    {
        QString source;
        FileId sourceId;
        int rate = 0;
        FileId targetId;
        qint64 ms = 0;
    };
    QHash<QString, Done> m_done; ///< by target
};
