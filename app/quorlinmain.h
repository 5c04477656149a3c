#pragma once

#include "context.h"
#include "jobsaver.h"
#include "options.h"

#include <QElapsedTimer>
#include <QObject>
#include <memory>

class AutomationServer;
class HttpReceiver;
class JobService;
class CallEngine;
class LineSelector;
class NoticeMailer;
class RunHealth;
class Scheduler;
class Settings;
class SpeechEngine;
class WindowSide;
class RunLifetime;

/**
 * The program's owner of everything that lives for the run: the settings, the
 * job lists, the line and speech devices, the call engine, the scheduler and
 * the automation server. It is never shown; in a run with windows, the
 * window side (see WindowSide) builds them on top of it.
 */
class QuorlinMain : public QObject
{
    Q_OBJECT
public:
    /** `window` is the window side of a run with windows, none otherwise; it must outlive this object. */
    explicit QuorlinMain(const Options &options, WindowSide *window = nullptr, QObject *parent = nullptr);
    ~QuorlinMain() override;

    /**
     * Creates everything and reads the job file. Returns false when the run
     * cannot go on; `exitCode` then holds the process's exit code.
     */
    bool start(int &exitCode);

    /** The Quit command (see RunLifetime::quit): with a window, the operator is asked when jobs are queued. */
    void Quit();

    /**
     * Ends the run without asking (see RunLifetime::endRun); the event loop
     * ends and finish() then writes the settings when they changed.
     */
    bool EndRun(bool reportError = true);

    /** Called once the event loop has ended: writes the settings file when the run changed it. */
    void finish();

    /** Writes the settings file when the settings changed (the dialogs' accepted settings). */
    void saveSettings();

    // What the window side builds on.
    Context &context() { return m_ctx; }
    Settings &settings() { return *m_settings; }
    LineSelector &line() { return *m_line; }
    SpeechEngine &speech() { return *m_speech; }
    CallEngine &engine() { return *m_engine; }
    Scheduler &scheduler() { return *m_scheduler; }
    RunLifetime &lifetime() { return *m_lifetime; }

    /** Builds the line devices, the speech engine, the mailer, the call engine and the scheduler. */
    void createEngine();

private:
    // Start-up steps, in their order.
    bool handleRegistrationSwitch(int &exitCode);
    QStringList activationArguments() const;
    void openSettings();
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

    // True in a run that nobody sits in front of: errors go to the log only.
    bool unattended() const;

    void warn(const QString &text);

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
    std::unique_ptr<RunLifetime> m_lifetime;
    WindowSide *m_window = nullptr;
    std::unique_ptr<RunHealth> m_health;
    bool m_keepSettingsFile = false;
    QElapsedTimer m_runClock; // counts from start()
};
