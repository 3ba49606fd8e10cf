#include "StatusNotifierHostWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString WatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString WatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

StatusNotifierHostWatch::StatusNotifierHostWatch(QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), bus(std::move(sessionBus))
{
    if (!bus.isConnected())
        return;
    // A watcher that comes up (a panel starting or restarting) may already have a host;
    // a watcher that is up gets one when its panel registers.
    auto* services = new QDBusServiceWatcher(WatcherService, bus,
                                             QDBusServiceWatcher::WatchForRegistration, this);
    connect(services, &QDBusServiceWatcher::serviceRegistered, this,
            &StatusNotifierHostWatch::askWatcher);
    bus.connect(WatcherService, WatcherPath, WatcherInterface,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(askWatcher()));
    askWatcher();
}

void StatusNotifierHostWatch::askWatcher()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        WatcherService, WatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << WatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not start a watcher that some package left activatable: only a
    // running panel shows icons.
    get.setAutoStartService(false);
    // Asynchronous: the UI thread, which shows alarms, never waits for the bus.
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                finished->deleteLater();
                // No watcher (an error) or one without a host: wait for the next signal.
                if (reply.isValid() && reply.value().variant().toBool())
                    emit hostRegistered();
            });
}
