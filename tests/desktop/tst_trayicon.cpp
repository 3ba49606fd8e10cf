// The tray icon waits for a notification area: it is made only once a StatusNotifierItem
// host is registered on the session bus, and what it was told meanwhile (shown or
// hidden, tooltip, menu) holds once it is made. The test runs its own dbus-daemon; the
// part of a panel that matters here, its org.kde.StatusNotifierWatcher, is played by
// the test on a connection of its own, so that the test decides when a host appears.
// The X tray side and real panels are the end-to-end tests' (tests/e2e/).
#include "PrivateBus.h"
#include "TrayIcon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

namespace {

PrivateBus* bus = nullptr;

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The watcher a panel runs: its host flag, its signal, and the items registered with it.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
public:
    explicit Watcher(bool withHost, const QString& connectionName)
        : host(withHost), connection(QDBusConnection::connectToBus(bus->address, connectionName))
    {
        if (!connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                       QDBusConnection::ExportAllContents)
            || !connection.registerService(WatcherService))
            qFatal("could not run the stand-in watcher: %s",
                   qPrintable(connection.lastError().message()));
    }
    // The connection itself stays until the test ends: QtDBus tears a connection down
    // on its own thread, which would then still reach for this object after it is gone.
    ~Watcher() override
    {
        connection.unregisterService(WatcherService);
        connection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    bool isHostRegistered() const
    {
        ++asked;
        return host;
    }
    void registerHost()
    {
        host = true;
        emit StatusNotifierHostRegistered();
    }

    mutable int asked = 0;

signals:
    void StatusNotifierHostRegistered();

private:
    bool host;
    QDBusConnection connection;
};

QIcon someIcon()
{
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGreen);
    return QIcon(pixmap);
}

int platformIcons(const QObject& owner)
{
    return int(owner.findChildren<QSystemTrayIcon*>().size());
}

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT
private slots:
    void waitsForAHost_data();
    void waitsForAHost();
    void stateToldBeforeTheHostHolds_data();
    void stateToldBeforeTheHostHolds();
};

void TestTrayIcon::waitsForAHost_data()
{
    QTest::addColumn<QString>("order");
    QTest::newRow("panel up before the program") << "host first";
    QTest::newRow("panel starts after the program") << "watcher with host later";
    QTest::newRow("watcher up, its host registers later") << "watcher first, host later";
}

void TestTrayIcon::waitsForAHost()
{
    QFETCH(QString, order);
    static int run = 0;
    const QString connectionName = QStringLiteral("watcher-%1").arg(++run);

    std::unique_ptr<Watcher> watcher;
    if (order == "host first")
        watcher = std::make_unique<Watcher>(true, connectionName);

    QObject owner;
    auto* tray = new TrayIcon(someIcon(), &owner);
    QSignalSpy found(tray, &TrayIcon::hostFound);

    if (order == "watcher with host later") {
        QCOMPARE(platformIcons(owner), 0);
        watcher = std::make_unique<Watcher>(true, connectionName);
    } else if (order == "watcher first, host later") {
        QCOMPARE(platformIcons(owner), 0);
        watcher = std::make_unique<Watcher>(false, connectionName);
        // Once the icon has asked the new watcher and heard "no host", it still waits.
        QTRY_VERIFY(watcher->asked > 0);
        QCoreApplication::processEvents();
        QCOMPARE(platformIcons(owner), 0);
        QVERIFY(!tray->platformIcon());
        watcher->registerHost();
    }

    QTRY_COMPARE(found.size(), 1);
    QVERIFY(tray->platformIcon());
    QCOMPARE(platformIcons(owner), 1);
}

void TestTrayIcon::stateToldBeforeTheHostHolds_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown (start-up)") << true;
    QTest::newRow("hidden (an alarm came first)") << false;
}

void TestTrayIcon::stateToldBeforeTheHostHolds()
{
    QFETCH(bool, shown);
    static int run = 0;

    QObject owner;
    QMenu menu;
    menu.addAction(QStringLiteral("Sair"));
    auto* tray = new TrayIcon(someIcon(), &owner);
    tray->setToolTip(QStringLiteral("Zelvo"));
    tray->setContextMenu(&menu);
    // What the window's states do before there is a notification area.
    tray->show();
    tray->hide();
    tray->setVisible(shown);
    QCOMPARE(tray->isVisible(), shown);
    QVERIFY(!tray->platformIcon());

    Watcher watcher(true, QStringLiteral("state-%1").arg(++run));
    QTRY_VERIFY(tray->platformIcon());
    QSystemTrayIcon* made = tray->platformIcon();
    QCOMPARE(made->isVisible(), shown);
    QCOMPARE(made->toolTip(), QString("Zelvo"));
    QCOMPARE(made->contextMenu(), &menu);
    QCOMPARE(tray->toolTip(), QString("Zelvo"));

    // And from then on the icon follows at once.
    tray->setVisible(!shown);
    QCOMPARE(made->isVisible(), !shown);
    QCOMPARE(tray->isVisible(), !shown);
}

int main(int argc, char** argv)
{
    return ExecOnPrivateBus<QApplication, TestTrayIcon>(argc, argv, bus);
}

#include "tst_trayicon.moc"
