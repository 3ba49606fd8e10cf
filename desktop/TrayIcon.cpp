#include "TrayIcon.h"

#include "StatusNotifierHostWatch.h"
#include "XEmbedTrayWatch.h"

#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(const QIcon& trayIcon, QObject* parent) : QObject(parent), icon(trayIcon)
{
    // Never QSystemTrayIcon::isSystemTrayAvailable(): it makes a platform icon, and so
    // fixes Qt's choice of protocol, just as making the icon would.
    watches = new QObject(this);
    auto* dbusHost = new StatusNotifierHostWatch(QDBusConnection::sessionBus(), watches);
    connect(dbusHost, &StatusNotifierHostWatch::hostRegistered, this, &TrayIcon::makePlatformIcon);
    auto* xTray = new XEmbedTrayWatch(watches);
    connect(xTray, &XEmbedTrayWatch::trayAppeared, this, &TrayIcon::makePlatformIcon);
    // An X tray that is up already enters the icon at once, as part of building the
    // window; a D-Bus host answers a moment later, through the event loop.
    if (xTray->trayPresent())
        makePlatformIcon();
}

void TrayIcon::setToolTip(const QString& text)
{
    tip = text;
    if (sys)
        sys->setToolTip(text);
}

void TrayIcon::setContextMenu(QMenu* contextMenu)
{
    menu = contextMenu;
    if (sys)
        sys->setContextMenu(contextMenu);
}

void TrayIcon::setVisible(bool show)
{
    visible = show;
    if (sys)
        sys->setVisible(show);
}

void TrayIcon::makePlatformIcon()
{
    if (sys)
        return;
    // The watches have done their work: from here on Qt follows the host. One of them
    // may be the caller, so they go once it has returned.
    watches->deleteLater();
    sys = new QSystemTrayIcon(icon, this);
    sys->setObjectName(QStringLiteral("trayPlatformIcon"));
    sys->setToolTip(tip);
    sys->setContextMenu(menu);
    sys->setVisible(visible);
    emit hostFound();
}
