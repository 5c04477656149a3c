/*
 * Puts an icon with a three-command context menu in the system tray and turns clicks on it into
 * the activated signal; the actions stay the caller's, while the menu and icon live as long as
 * this object.
 */
#include "trayicon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(const QIcon &icon, QAction *show, QAction *version, QAction *quit, QObject *parent)
    : QObject(parent)
{
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("PopupTrayMenu"));
    m_menu->setAccessibleName(QStringLiteral("Quorlin"));
    m_menu->addAction(show);
    m_menu->addAction(version);
    m_menu->addAction(quit);
    // Tooltips in the menu carry the commands' hints.
    m_menu->setToolTipsVisible(true);

    m_icon = new QSystemTrayIcon(icon, this);
    m_icon->setObjectName(QStringLiteral("JvTrayIcon"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as the request for the context menu, do not emit the signal.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
    m_icon->show();
}

TrayIcon::~TrayIcon()
{
    // Hidden before its menu is deleted; the icon itself is freed as a child.
    m_icon->hide();
    delete m_menu; // a context menu has no parent of its own
}

bool TrayIcon::trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
