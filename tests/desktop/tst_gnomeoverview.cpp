// An alarm leaves GNOME Shell's overview: the shell's OverviewActive property is set to
// false over the session bus. The test runs its own dbus-daemon, and plays the part of
// the shell that matters here, org.gnome.Shell at /org/gnome/Shell, on a connection of
// its own. The real shell, in X11 and Wayland sessions, is the end-to-end tests'
// (tests/e2e/e2e_gnome*.sh).
#include "GnomeOverview.h"
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QTest>

namespace {

PrivateBus* bus = nullptr;

const QString ShellService = QStringLiteral("org.gnome.Shell");
const QString ShellPath = QStringLiteral("/org/gnome/Shell");

class Shell : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell")
    Q_PROPERTY(bool OverviewActive READ overviewActive WRITE setOverviewActive)
public:
    Shell(bool inOverview, const QString& connectionName)
        : active(inOverview),
          connection(QDBusConnection::connectToBus(bus->address, connectionName))
    {
        if (!connection.registerObject(ShellPath, this, QDBusConnection::ExportAllProperties)
            || !connection.registerService(ShellService))
            qFatal("could not run the stand-in shell: %s",
                   qPrintable(connection.lastError().message()));
    }
    // The connection stays until the test ends: QtDBus tears a connection down on its own
    // thread, which would then still reach for this object after it is gone.
    ~Shell() override
    {
        connection.unregisterService(ShellService);
        connection.unregisterObject(ShellPath);
    }

    bool overviewActive() const { return active; }
    void setOverviewActive(bool value)
    {
        active = value;
        ++sets;
    }

    bool active;
    int sets = 0;

private:
    QDBusConnection connection;
};

} // namespace

class TestGnomeOverview : public QObject {
    Q_OBJECT
private slots:
    void leaves_data()
    {
        QTest::addColumn<bool>("inOverview");
        QTest::newRow("in the overview") << true;
        QTest::newRow("already out of it") << false;
    }

    void leaves()
    {
        QFETCH(bool, inOverview);
        Shell shell(inOverview, QString::fromUtf8(QTest::currentDataTag()));
        LeaveOverview();
        QTRY_COMPARE(shell.sets, 1);
        QCOMPARE(shell.active, false);
    }

    // Without a shell the request is dropped: it starts nothing and is not held for a
    // shell that comes later.
    void withoutShell()
    {
        LeaveOverview();
        // A round trip on the same connection: the request has been through the bus.
        QVERIFY(QDBusConnection::sessionBus()
                    .interface()
                    ->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"))
                    .value());
        Shell shell(true, QStringLiteral("later"));
        QTest::qWait(200);
        QCOMPARE(shell.sets, 0);
        QCOMPARE(shell.active, true);
    }
};

int main(int argc, char** argv)
{
    return ExecOnPrivateBus<QCoreApplication, TestGnomeOverview>(argc, argv, bus);
}

#include "tst_gnomeoverview.moc"
