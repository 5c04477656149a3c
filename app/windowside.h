#pragma once

#include "formstorage.h"

#include <QString>
#include <memory>
#include <optional>

class HeartbeatMonitors;
class QCoreApplication;
class QuorlinMain;

/**
 * What only a run with windows has: the toolkit's application object, message
 * boxes, the job manager window, the tray icon and the dialogs. It lives in the
 * window program (quorlin-window); the program that runs without windows has
 * none and never loads the window toolkit, so its messages go to the log.
 */
class WindowSide
{
public:
    virtual ~WindowSide() = default;

    /** The toolkit's application object (it takes its own options out of argv). */
    virtual std::unique_ptr<QCoreApplication> createApplication(int &argc, char **argv) = 0;
    /** A message box that never blocks: a call in progress goes on while the operator reads it. */
    virtual void showMessage(const QString &caption, const QString &text, bool error) = 0;
    /** A message box before anything else has started: the event loop runs it alone until it is closed. */
    virtual void showBeforeEnd(const QString &caption, const QString &text, bool error) = 0;
    /**
     * Where a second start says the running instance is, before anything else
     * has started: a box that closes by itself after `closeAfterMs`, so that a
     * second start never waits on its user.
     */
    virtual void showNotice(const QString &caption, const QString &text, int closeAfterMs) = 0;
    /** Whether the desktop has a tray for the program's icon. */
    virtual bool trayAvailable() const = 0;
    /** The warning of a problem the log has already (the settings file): shown in a box. */
    virtual void warn(const QString &text) = 0;
    /** The primary screen, whose size names the window-placement entries; none without one. */
    virtual std::optional<ScreenMetrics> screen() const = 0;

    /**
     * Builds the device chooser, the dialogs, the job manager window (hidden)
     * and the tray icon on `main`'s engine, and gives the run its Quit question.
     */
    virtual void create(QuorlinMain &main) = 0;
    /** The heartbeat monitors of the run's health, for the window's list of them. */
    virtual void setHeartbeats(HeartbeatMonitors *monitors) = 0;
    /** The run has begun: the end of the session ends it, and a desktop without a tray shows the window. */
    virtual void started(QuorlinMain &main) = 0;
    /** The windows go (before the settings are written at the end, and before the engine goes). */
    virtual void destroy() = 0;
};
