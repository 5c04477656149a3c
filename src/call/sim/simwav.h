#pragma once

#include <QString>

/**
 * Writes a silent mono 16-bit WAV file of `seconds`, for demonstrations,
 * tests and benchmarks of the simulated line. False when it cannot be written.
 */
bool writeSilentWav(const QString &path, double seconds, int sampleRate = 8000);
