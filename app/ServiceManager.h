#pragma once

#include <QObject>

class QTimer;

// What the user's service manager (systemd) is told: that the program is ready, and, from
// the UI thread, that that thread still runs. A UI thread that stops pinging for the
// unit's watchdog period gets the program killed and started again, so that alarms do not
// go on being acknowledged by a listener whose window nobody sees. Without a service
// manager (NOTIFY_SOCKET unset) nothing is sent and no timer runs.
class ServiceManager : public QObject {
    Q_OBJECT
public:
    explicit ServiceManager(QObject* parent = nullptr);

    // Once the listener is bound and the window built; starts the watchdog's pings when
    // the unit asks for them. Call on the UI thread: the pings run where it is called.
    void notifyReady();

private:
    void ping();

    QTimer* m_watchdog = nullptr;
};
