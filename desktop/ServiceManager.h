#pragma once

#include <QObject>
#include <QString>

class QTimer;

// What the user's service manager (systemd) is told: that the program is ready, why it
// receives no alarms when it does not (the unit's status), and, from the UI thread, that
// that thread still runs. A UI thread that stops pinging for the unit's watchdog period
// gets the program killed and started again, so that alarms do not go on being
// acknowledged by a listener whose window nobody sees. Without a service manager (see
// supervised()) nothing is sent and no timer runs.
class ServiceManager : public QObject {
    Q_OBJECT
public:
    explicit ServiceManager(QObject* parent = nullptr);

    // Whether a service manager supervises the program: it started the program itself
    // (SYSTEMD_EXEC_PID, where set, is this process) and gave it NOTIFY_SOCKET, and
    // starts it again after a failure (the package's unit does).
    static bool supervised();

    // The line `systemctl --user status` shows as the unit's "Status:" (STATUS=), kept
    // there until the next one or the program's end. Line breaks in TEXT become ": ",
    // as the message has to be one line.
    static void notifyStatus(const QString& text);

    // Once the listener is bound and the window built; starts the watchdog's pings when
    // the unit asks for them. Call on the UI thread: the pings run where it is called.
    void notifyReady();

private:
    void ping();

    QTimer* m_watchdog = nullptr;
};
