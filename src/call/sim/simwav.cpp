/*
 * Writes a WAV file of zero samples through libsndfile; 2 seconds at 8000 Hz make 16000 samples.
 */
#include "simwav.h"

#include <QFile>
#include <sndfile.h>
#include <vector>

bool writeSilentWav(const QString &path, double seconds, int sampleRate)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const std::vector<short> silence(size_t(seconds * sampleRate), 0);
    const sf_count_t written = sf_write_short(file, silence.data(), sf_count_t(silence.size()));
    // sf_close stands first in the condition, so the file is closed even after a short write.
    return sf_close(file) == 0 && written == sf_count_t(silence.size());
}
