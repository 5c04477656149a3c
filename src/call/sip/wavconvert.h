#pragma once

#include <QString>

/**
 * Converts a PCM WAV file (mono or stereo, 8 to 48 kHz, 8 to 32 bit or float)
 * into a 16-bit mono WAV file at `targetRate`, the form the call's player
 * needs. Returns the duration of the audio in milliseconds. Raises
 * ETapiWaveFail with a readable message when the source is missing, is no
 * WAV file, cannot be read or has a format outside that range.
 */
qint64 convertWave(const QString &source, const QString &target, int targetRate);
