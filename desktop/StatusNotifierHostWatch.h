#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when a StatusNotifierItem host is up on the session bus: the service
// org.kde.StatusNotifierWatcher runs and says a host has registered with it. That is
// what Qt asks, once, when it makes a tray icon, to decide whether the icon goes over
// D-Bus; a watcher without a host would make Qt choose the X tray instead.
class StatusNotifierHostWatch : public QObject {
    Q_OBJECT
public:
    // Does nothing on a bus that is not connected.
    explicit StatusNotifierHostWatch(QDBusConnection sessionBus, QObject* parent = nullptr);

signals:
    // A host is registered; may come more than once (after a panel restarts).
    void hostRegistered();

private slots:
    void askWatcher();

private:
    QDBusConnection bus;
};
