#include "GnomeOverview.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

void LeaveOverview()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // GNOME Shell 43 takes a set of this property from any caller on the session bus, in
    // X11 and Wayland sessions alike, whereas its methods that show or focus parts of the
    // shell answer only callers on its allow-list.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    message.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"),
                          QVariant::fromValue(QDBusVariant(false))});
    // Nothing is started for it: a desktop without GNOME Shell has no overview to leave.
    message.setAutoStartService(false);
    // The answer, or the error where there is no GNOME Shell, is dropped.
    bus.send(message);
}
