/*
 * Builds messages for the notification service and leaves sending them to the caller;
 * NotifyMessage() adds its arguments to what NotificationCall() addresses.
 */
#include "DesktopNotification.h"

#include <QStringList>

QDBusMessage NotificationCall(const QString& method)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), method);
    message.setAutoStartService(false);
    return message;
}

QDBusMessage NotifyMessage(const QString& summary, const QString& body, QVariantMap hints,
                           qint32 timeoutMs)
{
    QDBusMessage message = NotificationCall(QStringLiteral("Notify"));
    // Replaces any desktop-entry passed in; hints is a copy, so the caller's map stays as it was.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zelvo"));
    // Types and order must match Notify's signature, hence the unsigned zero.
    message << QStringLiteral("Zelvo") << quint32{0} << QStringLiteral("zelvo") << summary << body
            << QStringList() << hints << timeoutMs;
    return message;
}
