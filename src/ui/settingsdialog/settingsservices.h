#pragma once

#include <QString>
#include <functional>

class QObject;
class SpeechEngine;
class TJobProp;

/**
 * A connection test of the SIP account in `settings`: runs without blocking,
 * as a child of `owner` (so it ends when `owner` goes and `done` never runs
 * after that), and hands the outcome in words to `done`.
 */
using RegistrationTest = std::function<void(QObject *owner, const TJobProp &settings,
                                            std::function<void(bool registered, const QString &text)> done)>;

/**
 * A connection test of the HTTP receiver with the address, token and TLS
 * files in `settings` against the running program: runs without blocking, as
 * a child of `owner` (so it ends when `owner` goes and `done` never runs after
 * that), and hands the outcome in words to `done`.
 */
using HttpConnectionTest = std::function<void(QObject *owner, const TJobProp &settings,
                                              std::function<void(bool ok, const QString &text)> done)>;

/** What the settings dialog needs of the rest of the program; each part may be missing. */
struct SettingsServices
{
    /** Lists the voices; none when no speech engine is available. */
    SpeechEngine *speech = nullptr;
    /** The SIP line's device name for the SIP account of a settings object; unset: the program has no SIP line. */
    std::function<QString(const TJobProp &)> sipDeviceName;
    /** The simulated line's device name; empty: the program has none. */
    QString simulatedDeviceName;
    /** The SIP account's connection test; unset: the test cannot be run. */
    RegistrationTest registrationTest;
    /** The HTTP receiver's connection test; unset: the test cannot be run. */
    HttpConnectionTest httpConnectionTest;
};
