// The alarm on GNOME Shell's lock screen as the notification service receives it. The
// test runs its own dbus-daemon and plays on it a screen saver (org.gnome.ScreenSaver's
// GetActive and ActiveChanged) and a notification service (org.freedesktop.Notifications)
// that keeps the notifications open as the shell's does; the service runs on a thread of
// its own, as the shell in its own process would, so that the closes the program waits
// for at its end are answered. The real shell's lock screen is e2e_gnome_locked's.
#include "LockScreenAlarm.h"
#include "LockState.h"
#include "PrivateBus.h"
#include "ScreenSaverStandIn.h"
#include "WindowTexts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <memory>

namespace {

PrivateBus* bus = nullptr;

const QString SaverService = QStringLiteral("org.gnome.ScreenSaver");
const QString SaverPath = QStringLiteral("/org/gnome/ScreenSaver");

struct Notification {
    QString appName;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // What was sent, and what is open; read from the test's thread.
    int sent() const
    {
        QMutexLocker locker(&mutex);
        return sentCount;
    }
    QList<Notification> open() const
    {
        QMutexLocker locker(&mutex);
        return notifications.values();
    }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int)
    {
        QMutexLocker locker(&mutex);
        ++sentCount;
        const uint id = replacesId != 0 ? replacesId : ++lastId;
        notifications[id] = {appName, icon, summary, body, actions, hints};
        return id;
    }
    void CloseNotification(uint id)
    {
        QMutexLocker locker(&mutex);
        notifications.remove(id);
    }

private:
    mutable QMutex mutex;
    QMap<uint, Notification> notifications;
    uint lastId = 0;
    int sentCount = 0;
};

// The notification service on a thread and a connection of its own.
class NotificationService {
public:
    NotificationService()
        : connection(QDBusConnection::connectToBus(bus->address, QStringLiteral("notifications")))
    {
        thread.start();
        service.moveToThread(&thread);
        if (!connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots)
            || !connection.registerService(QStringLiteral("org.freedesktop.Notifications")))
            qFatal("could not run the stand-in notification service: %s",
                   qPrintable(connection.lastError().message()));
    }
    ~NotificationService()
    {
        connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        thread.quit();
        thread.wait();
    }

    Notifications service;

private:
    QThread thread;
    QDBusConnection connection;
};

NotificationService* notifications = nullptr;
ScreenSaverStandIn* saver = nullptr;

} // namespace

class TestLockScreenAlarm : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        saver->setActive(false);
        QTRY_COMPARE(notifications->service.open().size(), 0);
    }

    // Locked with an alarm pending: one critical notification, the place as its title,
    // the message and the line of those waiting as its body, its text allowed on the
    // lock screen; none while unlocked, and closed at the unlock.
    void whileLocked()
    {
        LockState lock;
        LockScreenAlarm alarm(&lock, nullptr);
        alarm.setAlarm(QStringLiteral("Sala 7 - Bloco C"), QStringLiteral("Assalto em curso"),
                       QStringLiteral("Mais 2 alarmes"));
        QTest::qWait(300);
        QCOMPARE(notifications->service.sent(), 0);

        saver->setActive(true);
        QTRY_COMPARE(notifications->service.open().size(), 1);
        const Notification shown = notifications->service.open().at(0);
        QCOMPARE(shown.appName, QStringLiteral("Zelvo"));
        QCOMPARE(shown.icon, QStringLiteral("zelvo"));
        QCOMPARE(shown.summary, QStringLiteral("Sala 7 - Bloco C"));
        QCOMPARE(shown.body, QStringLiteral("Assalto em curso\nMais 2 alarmes"));
        QCOMPARE(shown.actions, QStringList());
        QCOMPARE(shown.hints.value(QStringLiteral("urgency")).metaType(),
                 QMetaType::fromType<uchar>());
        QCOMPARE(shown.hints.value(QStringLiteral("urgency")).value<uchar>(), uchar{2});
        QCOMPARE(shown.hints.value(QStringLiteral("x-gnome-privacy-scope")).toString(),
                 QStringLiteral("system"));
        QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("zelvo"));

        saver->setActive(false);
        QTRY_COMPARE(notifications->service.open().size(), 0);
        QCOMPARE(notifications->service.sent(), 1);
    }

    // A new alarm shown closes the old notification and sends another (the lock screen
    // redraws only then); the same alarm again sends nothing; the last "Fechar" closes it.
    void alarmChanges()
    {
        saver->setActive(true);
        LockState lock;
        QTRY_VERIFY(lock.locked());
        LockScreenAlarm alarm(&lock, nullptr);
        const int before = notifications->service.sent();
        alarm.setAlarm(QStringLiteral("Sala 7"), QStringLiteral("Assalto"), QString());
        QTRY_COMPARE(notifications->service.open().size(), 1);
        alarm.setAlarm(QStringLiteral("Sala 7"), QStringLiteral("Assalto"), QString());
        QTest::qWait(200);
        QCOMPARE(notifications->service.sent(), before + 1);

        alarm.setAlarm(QStringLiteral("Portaria"), QStringLiteral("Incêndio"),
                       QStringLiteral("Mais 1 alarme"));
        QTRY_COMPARE(notifications->service.sent(), before + 2);
        QTRY_COMPARE(notifications->service.open().size(), 1);
        QCOMPARE(notifications->service.open().at(0).summary, QStringLiteral("Portaria"));

        alarm.clear();
        QTRY_COMPARE(notifications->service.open().size(), 0);
        QTest::qWait(200);
        QCOMPARE(notifications->service.sent(), before + 2);
    }

    // Alarms one after another faster than the service answers leave one notification.
    void quickChanges()
    {
        saver->setActive(true);
        LockState lock;
        QTRY_VERIFY(lock.locked());
        LockScreenAlarm alarm(&lock, nullptr);
        for (int i = 0; i < 20; ++i)
            alarm.setAlarm(QStringLiteral("Sala %1").arg(i), QStringLiteral("Assalto"), {});
        QTRY_COMPARE(notifications->service.open().size(), 1);
        QTest::qWait(200);
        QCOMPARE(notifications->service.open().size(), 1);
        QCOMPARE(notifications->service.open().at(0).summary, QStringLiteral("Sala 19"));
    }

    void escaped_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("summary");
        QTest::newRow("ampersand") << QStringLiteral("P&D") << QStringLiteral("P&amp;D");
        QTest::newRow("angle brackets") << QStringLiteral("<b>Sala</b> > 7")
                                        << QStringLiteral("&lt;b&gt;Sala&lt;/b&gt; &gt; 7");
        QTest::newRow("an entity as text")
            << QStringLiteral("&amp;") << QStringLiteral("&amp;amp;");
    }

    // GNOME reads the title and the body as markup: the place and the message reach it
    // as the window shows them.
    void escaped()
    {
        QFETCH(QString, place);
        QFETCH(QString, summary);
        saver->setActive(true);
        LockState lock;
        QTRY_VERIFY(lock.locked());
        LockScreenAlarm alarm(&lock, nullptr);
        alarm.setAlarm(place, place, QString());
        QTRY_COMPARE(notifications->service.open().size(), 1);
        QCOMPARE(notifications->service.open().at(0).summary, summary);
        QCOMPARE(notifications->service.open().at(0).body, summary);
    }

    void asTheWindowShowsIt_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("markup");
        for (const PlaceRow& row : PlaceRows())
            QTest::newRow(row.name) << AlarmDatagram(row.field, row.field) << row.markup;
    }

    // A datagram's place and message (here the same bytes) reach the notification service
    // as the window shows them, written as the markup GNOME reads them as: nothing after a
    // zero byte, "&&" one "&", a marking "&" gone, characters of markup as text.
    void asTheWindowShowsIt()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, markup);
        saver->setActive(true);
        LockState lock;
        QTRY_VERIFY(lock.locked());
        LockScreenAlarm alarm(&lock, nullptr);
        const auto [place, message] = AsTheWindowShows(datagram);
        alarm.setAlarm(place, message, QString());
        QTRY_COMPARE(notifications->service.open().size(), 1);
        QCOMPARE(notifications->service.open().at(0).summary, markup);
        QCOMPARE(notifications->service.open().at(0).body, markup);
    }

    // The program's end closes the notification before it returns, even one whose id has
    // not come yet: none stays on the lock screen.
    void programEnds_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("shown") << true;
        QTest::newRow("still asked for") << false;
    }

    void programEnds()
    {
        QFETCH(bool, answered);
        saver->setActive(true);
        LockState lock;
        QTRY_VERIFY(lock.locked());
        const int before = notifications->service.sent();
        {
            LockScreenAlarm alarm(&lock, nullptr);
            alarm.setAlarm(QStringLiteral("Sala 7"), QStringLiteral("Assalto"), QString());
            if (answered)
                QTRY_COMPARE(notifications->service.open().size(), 1);
        }
        QCOMPARE(notifications->service.sent(), before + 1);
        QCOMPARE(notifications->service.open().size(), 0);
    }

    // Without a notification service nothing is shown and nothing fails.
    void withoutService()
    {
        LockState lock(QDBusConnection::sessionBus(), QDBusConnection(QStringLiteral("none")));
        LockScreenAlarm alarm(&lock, QDBusConnection(QStringLiteral("none")), nullptr);
        alarm.setAlarm(QStringLiteral("Sala 7"), QStringLiteral("Assalto"), QString());
        saver->setActive(true);
        QTRY_VERIFY(lock.locked());
        alarm.clear();
    }
};

int main(int argc, char** argv)
{
    PrivateBus privateBus;
    bus = &privateBus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus.address.toUtf8());
    // No logind here: the system bus is one without it.
    PrivateBus systemBus;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address.toUtf8());
    QApplication app(argc, argv);
    ScreenSaverStandIn theSaver(bus->address, SaverService, SaverPath, false,
                                QStringLiteral("saver"));
    saver = &theSaver;
    NotificationService theService;
    notifications = &theService;
    TestLockScreenAlarm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lockscreenalarm.moc"
