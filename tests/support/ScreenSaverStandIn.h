#pragma once
// A desktop's screen saver, played on a test's own bus (PrivateBus.h).

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <utility>

// Answers GetActive on any interface at its path and sends ActiveChanged on its
// interface (the service's name unless told), as each of the desktops' screen savers
// does.
class ScreenSaverStandIn : public QDBusVirtualObject {
public:
    ScreenSaverStandIn(const QString& busAddress, QString serviceName, QString objectPath,
                       bool initiallyActive, const QString& connectionName,
                       QString interfaceName = {})
        : service(std::move(serviceName)), path(std::move(objectPath)),
          interface(interfaceName.isEmpty() ? service : std::move(interfaceName)),
          active(initiallyActive),
          connection(QDBusConnection::connectToBus(busAddress, connectionName))
    {
        if (!connection.registerVirtualObject(path, this) || !connection.registerService(service))
            qFatal("could not run the stand-in screen saver: %s",
                   qPrintable(connection.lastError().message()));
    }
    ~ScreenSaverStandIn() override { leave(); }

    void leave()
    {
        connection.unregisterService(service);
        connection.unregisterObject(path);
    }

    void setActive(bool value)
    {
        active = value;
        QDBusMessage signal =
            QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"));
        signal << value;
        connection.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& from) override
    {
        if (message.member() != QStringLiteral("GetActive"))
            return false;
        ++questions;
        from.send(message.createReply(active));
        return true;
    }

    const QString service;
    const QString path;
    const QString interface;
    bool active;
    int questions = 0;

private:
    QDBusConnection connection;
};
