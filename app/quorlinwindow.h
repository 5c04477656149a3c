/*
 * Puts the Qt widgets front end on top of a QuorlinMain. createApplication() comes first, as the
 * boxes and windows need its QApplication; create() then builds the windows on the engine,
 * started() hooks in the session's end, and destroy() takes the windows down while the engine
 * still exists.
 */
#pragma once

#include "windowside.h"

#include <QObject>
#include <memory>

class DialogEditors;
class SettingsEditor;
class TFormJobSpace;
class TrayIcon;

/** The window side of the window program: the job manager window, its tray icon, dialogs and message boxes. */
class QuorlinWindow : public QObject, public WindowSide
{
    Q_OBJECT
public:
    QuorlinWindow();
    ~QuorlinWindow() override;

    std::unique_ptr<QCoreApplication> createApplication(int &argc, char **argv) override;
    void showMessage(const QString &caption, const QString &text, bool error) override;
    void showBeforeEnd(const QString &caption, const QString &text, bool error) override;
    void showNotice(const QString &caption, const QString &text, int closeAfterMs) override;
    bool trayAvailable() const override;
    void setHeartbeats(HeartbeatMonitors *monitors) override;
    void warn(const QString &text) override;
    std::optional<ScreenMetrics> screen() const override;
    void create(QuorlinMain &main) override;
    void started(QuorlinMain &main) override;
    void destroy() override;

private:
    void showWindowWithoutTray(QuorlinMain &main);

    /* Each is built from the one above it, so destroy() resets them from the bottom up. */
    std::unique_ptr<SettingsEditor> m_settingsEditor;
    std::unique_ptr<DialogEditors> m_editors;
    std::unique_ptr<TFormJobSpace> m_window;
    std::unique_ptr<TrayIcon> m_tray;
};
