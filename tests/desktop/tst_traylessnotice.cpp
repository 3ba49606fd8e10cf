// The sign of life where no notification area takes the icon. The test runs its own
// dbus-daemon and plays on it a notification service that writes down what it is sent
// and, where the case wants one, a panel's org.kde.StatusNotifierWatcher with a host.
// GNOME Shell itself, with and without its AppIndicator extension, is e2e_gnome_notray's.
#include "PrivateBus.h"
#include "TrayIcon.h"
#include "TraylessNotice.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>
#include <memory>

namespace {

PrivateBus* bus = nullptr;

using namespace std::chrono_literals;

class Notifications : public QDBusVirtualObject {
public:
    Notifications()
        : connection(QDBusConnection::connectToBus(bus->address, QStringLiteral("notifications")))
    {
        if (!connection.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                              this)
            || !connection.registerService(QStringLiteral("org.freedesktop.Notifications")))
            qFatal("could not run the stand-in notification service: %s",
                   qPrintable(connection.lastError().message()));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& from) override
    {
        if (message.member() != QStringLiteral("Notify"))
            return false;
        sent.append(message.arguments());
        from.send(message.createReply(uint(sent.size())));
        return true;
    }

    QList<QVariantList> sent;

private:
    QDBusConnection connection;
};

// A panel's watcher with its host registered.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
public:
    Watcher() : connection(QDBusConnection::connectToBus(bus->address, QStringLiteral("panel")))
    {
        if (!connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                       QDBusConnection::ExportAllContents)
            || !connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")))
            qFatal("could not run the stand-in watcher: %s",
                   qPrintable(connection.lastError().message()));
    }
    bool isHostRegistered() const { return true; }

public slots:
    void RegisterStatusNotifierItem(const QString&) {}

private:
    QDBusConnection connection;
};

Notifications* notifications = nullptr;

QIcon someIcon()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGreen);
    return QIcon(pixmap);
}

} // namespace

class TestTraylessNotice : public QObject {
    Q_OBJECT
private slots:
    // Without a host: one notification, from Zelvo, saying how to get the icon; no
    // second one later. (Runs first: the watcher of the next case stays on the bus.)
    void withoutHost()
    {
        notifications->sent.clear();
        QObject owner;
        TrayIcon tray(someIcon(), &owner);
        tray.show();
        TraylessNotice notice(tray, &owner, 300ms);
        QTRY_COMPARE(notifications->sent.size(), 1);
        const QVariantList args = notifications->sent.at(0);
        QCOMPARE(args.at(0).toString(), QStringLiteral("Zelvo"));
        QVERIFY(args.at(3).toString().contains(QStringLiteral("Zelvo")));
        QVERIFY(args.at(4).toString().contains(QStringLiteral("AppIndicator")));
        const QVariantMap hints = qdbus_cast<QVariantMap>(args.at(6));
        QCOMPARE(hints.value(QStringLiteral("urgency")).value<uchar>(), uchar{1});
        QCOMPARE(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("zelvo"));
        QTest::qWait(700);
        QCOMPARE(notifications->sent.size(), 1);
    }

    // A notification area took the icon: nothing is sent.
    void withHost()
    {
        notifications->sent.clear();
        Watcher panel;
        QObject owner;
        TrayIcon tray(someIcon(), &owner);
        tray.show();
        QTRY_VERIFY(tray.platformIcon());
        TraylessNotice notice(tray, &owner, 300ms);
        QTest::qWait(1000);
        QCOMPARE(notifications->sent.size(), 0);
    }
};

int main(int argc, char** argv)
{
    PrivateBus privateBus;
    bus = &privateBus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus.address.toUtf8());
    QApplication app(argc, argv);
    Notifications service;
    notifications = &service;
    TestTraylessNotice test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_traylessnotice.moc"
