#pragma once

#include <QDBusConnection>
#include <QObject>
#include <chrono>

class TrayIcon;

// The program's one sign of life where no notification area takes its icon (stock
// GNOME: the AppIndicator extension is not enabled): a few seconds after start, with no
// host found by then, one ordinary notification says that Zelvo is running and receiving
// alarms, and how to get its icon. Nothing is sent where an icon is shown, nor where
// there is no notification service.
class TraylessNotice : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultWait{5000};

    TraylessNotice(TrayIcon& tray, QObject* parent, std::chrono::milliseconds wait = DefaultWait,
                   QDBusConnection sessionBus = QDBusConnection::sessionBus());
};
