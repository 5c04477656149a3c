#pragma once

#include "context.h"
#include "jobsaver.h"
#include "options.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>

class AutomationServer;
class DialogEditors;
class HttpReceiver;
class JobService;
class CallEngine;
class LineSelector;
class NoticeMailer;
class RunHealth;
class Scheduler;
class Settings;
class SettingsEditor;
class SpeechEngine;
class TFormJobSpace;
class TrayIcon;
class UnixSignalWatcher;

/**
 * The program's owner of everything that lives for the run: the settings, the
 * job lists, the line and speech devices, the call engine, the scheduler and
 * the automation server. It is never shown; windows come on top of it.
 */
class QuorlinMain : public QObject
{
    Q_OBJECT
public:
    explicit QuorlinMain(const Options &options, QObject *parent = nullptr);
    ~QuorlinMain() override;

    /**
     * Creates everything and reads the job file. Returns false when the run
     * cannot go on; `exitCode` then holds the process's exit code.
     */
    bool start(int &exitCode);

    /**
     * The Quit command: stops both timers, asks the operator first when the
     * send queue is not empty (without blocking: a call goes on while the
     * question is open), then ends the run as EndRun does. On "No", or when
     * the job file cannot be written, the timers go back to what they were.
     */
    void Quit();

    /**
     * Ends the run without asking: from this moment nothing new is dialled or
     * started; hangs up, leaves the bus, writes the job file, and ends the
     * event loop (finish() then writes the settings when they changed). Returns false, with the run going on, when the
     * job file cannot be written (the error is reported).
     */
    bool EndRun(bool reportError = true);

    /** Called once the event loop has ended: writes the settings file when the run changed it. */
    void finish();

    Context &context() { return m_ctx; }

    /** Builds the line devices, the speech engine, the mailer, the call engine and the scheduler. */
    void createEngine();

    /** The settings dialog on the program's own voices and line devices (a windowed run; none otherwise). */
    SettingsEditor *settingsEditor() const { return m_settingsEditor.get(); }
    /** The job manager window (a windowed run; none otherwise). */
    TFormJobSpace *window() const { return m_window.get(); }

private:
    // Start-up steps, in their order.
    bool handleRegistrationSwitch(int &exitCode);
    QStringList activationArguments() const;
    void openSettings();
    void saveSettings();
    void applyFirstRunSettings();
    bool checkLineDevice(int &exitCode);
    bool readJobFile(int &exitCode);
    void registerActivation();
    bool startAutomation(int &exitCode);
    bool startHttp(int &exitCode);
    // The run's health for machines: readiness, metrics, heartbeats, the line's watch, the service manager.
    void startHealth();
    // The HTTP receiver's address: --http's, else the settings'.
    QString httpListen() const;
    void startRunning();
    void createDialogs();
    void createWindow();
    void showWindowWithoutTray();

    void onTerminationSignal(int signalNumber);
    void checkIdle();
    bool endRun(JobSaver::Report report);
    // True in a run that nobody sits in front of: errors go to the log only.
    bool unattended() const;

    void warn(const QString &text);
    void onLastClientGone();

    Options m_options;
    Context m_ctx;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<JobService> m_jobs; ///< before the doors that use it, so that it outlives them
    std::unique_ptr<AutomationServer> m_automation;
    std::unique_ptr<HttpReceiver> m_http;
    std::unique_ptr<LineSelector> m_line;
    std::unique_ptr<SpeechEngine> m_speech;
    std::unique_ptr<NoticeMailer> m_mailer;
    std::unique_ptr<CallEngine> m_engine;
    std::unique_ptr<Scheduler> m_scheduler;
    std::unique_ptr<JobSaver> m_saver;
    std::unique_ptr<RunHealth> m_health;
    std::unique_ptr<SettingsEditor> m_settingsEditor;
    std::unique_ptr<DialogEditors> m_editors;
    std::unique_ptr<TFormJobSpace> m_window;
    std::unique_ptr<TrayIcon> m_tray;
    bool m_lastClientGone = false;
    bool m_busGoneNoted = false;
    bool m_keepSettingsFile = false;
    UnixSignalWatcher *m_signals = nullptr;
    bool m_quitting = false;
    // An unattended run whose final save failed tries again after a growing pause.
    qint64 m_nextSaveAttempt = 0; // on m_runClock, in milliseconds
    int m_saveRetryMs = 0;
    QElapsedTimer m_runClock;
};

/** Shows a message to the operator: a message box when windows exist, standard error otherwise. Never blocks. */
void showMessage(const QString &caption, const QString &text, bool error);

/**
 * Shows a message that ends the run before it has begun, and returns
 * `exitCode`. In an interactive run with windows, the message box is the only
 * thing that runs in the event loop until it is closed; otherwise the message
 * goes to standard error and the run ends at once.
 */
int reportAndEnd(const QString &caption, const QString &text, bool error, int exitCode, bool interactive = true);
