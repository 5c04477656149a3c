#pragma once

#include "context.h"
#include "options.h"

#include <QObject>
#include <memory>

class AutomationServer;
class CallEngine;
class LineSelector;
class NoticeMailer;
class Scheduler;
class Settings;
class SpeechEngine;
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
     * The Quit command: hangs up, writes the job file and ends the run. With
     * `ask`, a non-empty send queue asks the operator first. Returns false when
     * the run goes on (the operator said no, or the job file could not be written).
     */
    bool Quit(bool ask);

    /** Called once the event loop has ended: writes the settings file. */
    void finish();

    Context &context() { return m_ctx; }

    /** Builds the line devices, the speech engine, the mailer, the call engine and the scheduler. */
    void createEngine();

private:
    void onTerminationSignal(int signalNumber);
    void checkIdle();
    void writeJobFileOrReport(bool &ok);

    void warn(const QString &text);
    void onLastClientGone();

    Options m_options;
    Context m_ctx;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<AutomationServer> m_automation;
    std::unique_ptr<LineSelector> m_line;
    std::unique_ptr<SpeechEngine> m_speech;
    std::unique_ptr<NoticeMailer> m_mailer;
    std::unique_ptr<CallEngine> m_engine;
    std::unique_ptr<Scheduler> m_scheduler;
    QString m_configuredDevice; // Config.Device as stored, when --line overrides it for the run
    bool m_lastClientGone = false;
    bool m_keepSettingsFile = false;
    UnixSignalWatcher *m_signals = nullptr;
    bool m_quitting = false;
};

/** Shows a message to the operator: a message box when windows exist, standard error otherwise. */
void showMessage(const QString &caption, const QString &text, bool error);
