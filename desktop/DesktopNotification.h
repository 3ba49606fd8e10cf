#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

// Calls to the desktop's notification service (org.freedesktop.Notifications), never
// starting one where the desktop has none.
QDBusMessage NotificationCall(const QString& method);
// Notify from "Zelvo" with its icon and desktop entry (added to `hints`), no actions, no
// notification replaced; `timeoutMs` as the service reads it (-1: its own, 0: never).
QDBusMessage NotifyMessage(const QString& summary, const QString& body, QVariantMap hints,
                           qint32 timeoutMs);
