#pragma once

#include <QObject>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;

/**
 * The program's icon in the desktop's tray, from start-up to the end of the
 * run. Its menu holds the three commands it is given (show the job manager
 * window, the version dialog, quit), sharing their captions, hints,
 * shortcuts and enabled states; a click or double click on the icon, or a
 * tray host's "Activate", asks for the window.
 */
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    TrayIcon(const QIcon &icon, QAction *show, QAction *version, QAction *quit, QObject *parent = nullptr);
    ~TrayIcon() override;

    /** True when the desktop has a tray that shows the icon. */
    static bool trayAvailable();

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *icon() const { return m_icon; }

signals:
    /** The operator clicked or double-clicked the icon. */
    void activated();

private:
    QSystemTrayIcon *m_icon = nullptr;
    QMenu *m_menu = nullptr;
};
