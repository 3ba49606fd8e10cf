// The session's lock as the desktop's services tell it. The test runs two dbus-daemons
// of its own, a session bus and a system bus, and plays on them, each on a connection
// of its own, the parts that matter: a screen saver service (GNOME Shell's, Plasma's,
// Cinnamon's: GetActive and ActiveChanged) and logind's session with its LockedHint.
#include "LockState.h"
#include "PrivateBus.h"
#include "ScreenSaverStandIn.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

PrivateBus* bus = nullptr;
PrivateBus* systemBus = nullptr;

const QString SessionPath = QStringLiteral("/org/freedesktop/login1/session/_37");

// logind's manager and one session, the one it gives for any id or process.
class Logind : public QDBusVirtualObject {
public:
    Logind(bool lockedHint, const QString& connectionName)
        : locked(lockedHint),
          connection(QDBusConnection::connectToBus(systemBus->address, connectionName))
    {
        if (!connection.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this,
                                              QDBusConnection::SubPath)
            || !connection.registerService(QStringLiteral("org.freedesktop.login1")))
            qFatal("could not run the stand-in logind: %s",
                   qPrintable(connection.lastError().message()));
    }
    ~Logind() override
    {
        connection.unregisterService(QStringLiteral("org.freedesktop.login1"));
        connection.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    }

    void setLockedHint(bool value)
    {
        locked = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            SessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Session")
               << QVariantMap{{QStringLiteral("LockedHint"), value}} << QStringList();
        connection.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& from) override
    {
        if (message.member() == QStringLiteral("GetSession")
            || message.member() == QStringLiteral("GetSessionByPID")) {
            from.send(message.createReply(QVariant::fromValue(QDBusObjectPath(SessionPath))));
            return true;
        }
        if (message.path() == SessionPath && message.member() == QStringLiteral("Get")
            && message.arguments().value(1).toString() == QStringLiteral("LockedHint")) {
            from.send(message.createReply(QVariant::fromValue(QDBusVariant(locked))));
            return true;
        }
        return false;
    }

    bool locked;

private:
    QDBusConnection connection;
};

QDBusConnection systemConnection()
{
    return QDBusConnection::connectToBus(systemBus->address, QStringLiteral("zelvo-system"));
}

// A round trip through each bus: what was sent before has been handled.
void settle(LockState&)
{
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    systemConnection().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    QTest::qWait(100);
}

} // namespace

class TestLockState : public QObject {
    Q_OBJECT
private slots:
    void screenSaver_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::newRow("GNOME Shell itself")
            << QStringLiteral("org.gnome.Shell.ScreenShield")
            << QStringLiteral("/org/gnome/ScreenSaver") << QStringLiteral("org.gnome.ScreenSaver");
        QTest::newRow("GNOME Shell's helper")
            << QStringLiteral("org.gnome.ScreenSaver") << QStringLiteral("/org/gnome/ScreenSaver")
            << QString();
        QTest::newRow("Plasma") << QStringLiteral("org.freedesktop.ScreenSaver")
                                << QStringLiteral("/org/freedesktop/ScreenSaver") << QString();
        QTest::newRow("Cinnamon") << QStringLiteral("org.cinnamon.ScreenSaver")
                                  << QStringLiteral("/org/cinnamon/ScreenSaver") << QString();
    }

    // Locks and unlocks as the service says, and a service that leaves takes its lock
    // with it.
    void screenSaver()
    {
        QFETCH(QString, service);
        QFETCH(QString, path);
        QFETCH(QString, interface);
        auto saver = std::make_unique<ScreenSaverStandIn>(
            bus->address, service, path, false, QString::fromUtf8(QTest::currentDataTag()),
            interface);
        LockState lock(QDBusConnection::sessionBus(), systemConnection());
        QSignalSpy changes(&lock, &LockState::lockedChanged);
        QTRY_COMPARE(saver->questions, 1);
        settle(lock);
        QCOMPARE(lock.locked(), false);
        QCOMPARE(changes.size(), 0);

        saver->setActive(true);
        QTRY_COMPARE(lock.locked(), true);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), true);

        saver->setActive(false);
        QTRY_COMPARE(lock.locked(), false);
        QCOMPARE(changes.size(), 2);

        saver->setActive(true);
        QTRY_COMPARE(lock.locked(), true);
        saver.reset();
        QTRY_COMPARE(lock.locked(), false);
        QCOMPARE(changes.size(), 4);
    }

    // A session locked before the program started, or a screen saver that comes up
    // locked after it, is asked.
    void lockedAlready()
    {
        LockState lock(QDBusConnection::sessionBus(), systemConnection());
        QSignalSpy changes(&lock, &LockState::lockedChanged);
        settle(lock);
        QCOMPARE(lock.locked(), false);
        ScreenSaverStandIn later(bus->address, QStringLiteral("org.gnome.ScreenSaver"),
                                 QStringLiteral("/org/gnome/ScreenSaver"), true,
                                 QStringLiteral("later"));
        QTRY_COMPARE(lock.locked(), true);
        QCOMPARE(changes.size(), 1);

        LockState atStart(QDBusConnection::sessionBus(), systemConnection());
        QTRY_COMPARE(atStart.locked(), true);
    }

    // Locked while any says so: Plasma's ksmserver locks, logind's hint follows it.
    void eitherLocks()
    {
        ScreenSaverStandIn saver(bus->address, QStringLiteral("org.freedesktop.ScreenSaver"),
                                 QStringLiteral("/org/freedesktop/ScreenSaver"), false,
                                 QStringLiteral("either"));
        Logind logind(false, QStringLiteral("either-logind"));
        LockState lock(QDBusConnection::sessionBus(), systemConnection());
        QSignalSpy changes(&lock, &LockState::lockedChanged);
        QTRY_COMPARE(saver.questions, 1);
        settle(lock);
        saver.setActive(true);
        logind.setLockedHint(true);
        QTRY_COMPARE(lock.locked(), true);
        saver.setActive(false);
        settle(lock);
        QCOMPARE(lock.locked(), true);
        logind.setLockedHint(false);
        QTRY_COMPARE(lock.locked(), false);
        QCOMPARE(changes.size(), 2);
    }

    void lockedHint_data()
    {
        QTest::addColumn<QByteArray>("sessionId");
        QTest::newRow("the session's id") << QByteArrayLiteral("37");
        QTest::newRow("this process's session") << QByteArray();
    }

    // Where only logind tells (desktops whose locker sets the hint), its session's
    // LockedHint, at start and as it changes.
    void lockedHint()
    {
        QFETCH(QByteArray, sessionId);
        if (sessionId.isEmpty())
            qunsetenv("XDG_SESSION_ID");
        else
            qputenv("XDG_SESSION_ID", sessionId);
        Logind logind(true, QString::fromUtf8(QTest::currentDataTag()));
        LockState lock(QDBusConnection::sessionBus(), systemConnection());
        QTRY_COMPARE(lock.locked(), true);
        logind.setLockedHint(false);
        QTRY_COMPARE(lock.locked(), false);
        logind.setLockedHint(true);
        QTRY_COMPARE(lock.locked(), true);
    }

    // No bus, or a bus without any of the services: never locked, nothing fails.
    void nothingToAsk()
    {
        LockState withoutBuses(QDBusConnection(QStringLiteral("none")),
                               QDBusConnection(QStringLiteral("none")));
        QCOMPARE(withoutBuses.locked(), false);
        LockState lock(QDBusConnection::sessionBus(), systemConnection());
        settle(lock);
        QCOMPARE(lock.locked(), false);
    }
};

int main(int argc, char** argv)
{
    PrivateBus privateSystemBus;
    systemBus = &privateSystemBus;
    return ExecOnPrivateBus<QCoreApplication, TestLockState>(argc, argv, bus);
}

#include "tst_lockstate.moc"
