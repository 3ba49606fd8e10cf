#pragma once
// A D-Bus daemon for the tests that play a desktop's services on a bus of their own.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// A dbus-daemon of the test's own, on a path socket in a private directory.
class PrivateBus {
public:
    PrivateBus()
    {
        address = QStringLiteral("unix:path=%1/bus").arg(dir.path());
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--address=") + address,
                             QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--print-address")});
        daemon.start();
        // It prints its address once it listens.
        if (!daemon.waitForStarted(10000) || !daemon.waitForReadyRead(10000))
            qFatal("dbus-daemon did not start: %s", qPrintable(daemon.errorString()));
    }
    ~PrivateBus()
    {
        daemon.terminate();
        if (!daemon.waitForFinished(5000))
            daemon.kill();
        daemon.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address;

private:
    QTemporaryDir dir;
    QProcess daemon;
};

// Runs the Qt test TEST in an APPLICATION whose session bus is a PrivateBus, which BUS
// points at meanwhile.
template <typename Application, typename Test>
int ExecOnPrivateBus(int argc, char** argv, PrivateBus*& bus)
{
    // The bus comes first: Qt connects to the session bus on first use.
    PrivateBus privateBus;
    bus = &privateBus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus.address.toUtf8());
    Application app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
