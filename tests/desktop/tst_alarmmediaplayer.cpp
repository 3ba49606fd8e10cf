// The alarm as a media player, as a lock screen's media applet sees it over the session
// bus: the test runs its own dbus-daemon and reads the player from a connection of its
// own, as Plasma's and Cinnamon's lock screens would.
#include "AlarmMediaPlayer.h"
#include "PrivateBus.h"
#include "WindowTexts.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

namespace {

PrivateBus* bus = nullptr;

const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Root = QStringLiteral("org.mpris.MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");

QDBusConnection screen()
{
    return QDBusConnection::connectToBus(bus->address, QStringLiteral("lock-screen"));
}

// The players on the bus, as a lock screen finds them: by their names' prefix.
QStringList players()
{
    QStringList found;
    const QStringList names = screen().interface()->registeredServiceNames().value();
    for (const QString& name : names)
        if (name.startsWith(QStringLiteral("org.mpris.MediaPlayer2.")))
            found << name;
    return found;
}

// The player answers on this thread: the question is waited for with the event loop
// running, never blocked on.
QDBusMessage ask(const QDBusMessage& message)
{
    QDBusPendingCall pending = screen().asyncCall(message);
    for (int waited = 0; !pending.isFinished() && waited < 10000; waited += 10)
        QTest::qWait(10);
    return pending.reply();
}

QVariantMap all(const QString& service, const QString& interface)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message << interface;
    const QDBusReply<QVariantMap> reply = ask(message);
    return reply.isValid() ? reply.value() : QVariantMap();
}

QVariantMap metadataOf(const QVariantMap& playerProperties)
{
    return qdbus_cast<QVariantMap>(playerProperties.value(QStringLiteral("Metadata")));
}

void call(const QString& service, const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, Path, Player, method);
    message.setArguments(arguments);
    ask(message);
}

// Collects the player's PropertiesChanged.
class Changes : public QObject {
    Q_OBJECT
public:
    explicit Changes(const QString& service)
    {
        screen().connect(service, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), this,
                         SLOT(changed(QString, QVariantMap, QStringList)));
    }
    QList<QVariantMap> seen;

public slots:
    void changed(const QString&, const QVariantMap& properties, const QStringList&)
    {
        seen << properties;
    }
};

} // namespace

class TestAlarmMediaPlayer : public QObject {
    Q_OBJECT
private slots:
    // There while an alarm is set: its identity, the place as title, the message as
    // artist, the status following the siren; gone at clear().
    void showsTheAlarm()
    {
        QVERIFY(players().isEmpty());
        AlarmMediaPlayer player(nullptr);
        QVERIFY(players().isEmpty());
        player.setSounding(true);
        player.setAlarm(QStringLiteral("Sala 7 - Bloco C"), QStringLiteral("Assalto"));
        QTRY_COMPARE(players().size(), 1);
        const QString service = players().at(0);

        const QVariantMap root = all(service, Root);
        QCOMPARE(root.value(QStringLiteral("Identity")).toString(), QStringLiteral("Zelvo"));
        QCOMPARE(root.value(QStringLiteral("DesktopEntry")).toString(), QStringLiteral("zelvo"));
        const QVariantMap controls = all(service, Player);
        QCOMPARE(controls.value(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));
        const QVariantMap metadata = metadataOf(controls);
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("Sala 7 - Bloco C"));
        QCOMPARE(metadata.value(QStringLiteral("xesam:artist")).toStringList(),
                 QStringList{QStringLiteral("Assalto")});
        QVERIFY(!qvariant_cast<QDBusObjectPath>(metadata.value(QStringLiteral("mpris:trackid")))
                     .path()
                     .isEmpty());

        Changes changes(service);
        player.setAlarm(QStringLiteral("Portaria"), QStringLiteral("Incêndio"));
        QTRY_COMPARE(changes.seen.size(), 1);
        QCOMPARE(metadataOf(changes.seen.at(0)).value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("Portaria"));
        QCOMPARE(metadataOf(all(service, Player)).value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("Portaria"));

        player.setSounding(false);
        QTRY_COMPARE(changes.seen.size(), 2);
        QCOMPARE(changes.seen.at(1).value(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Paused"));

        player.clear();
        QTRY_VERIFY(players().isEmpty());
    }

    void displayOnly_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("property");
        for (const char* name :
             {"CanControl", "CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
            QTest::newRow(name) << Player << QString::fromLatin1(name);
        for (const char* name : {"CanQuit", "CanRaise"})
            QTest::newRow(name) << Root << QString::fromLatin1(name);
    }

    // Nothing a lock screen can do reaches the alarm: every Can... is false.
    void displayOnly()
    {
        QFETCH(QString, interface);
        QFETCH(QString, property);
        AlarmMediaPlayer player(nullptr);
        player.setAlarm(QStringLiteral("Sala 7"), QStringLiteral("Assalto"));
        QTRY_COMPARE(players().size(), 1);
        const QVariantMap properties = all(players().at(0), interface);
        QVERIFY(properties.contains(property));
        QCOMPARE(properties.value(property).toBool(), false);
    }

    // The commands a media applet sends anyway change nothing.
    void commandsIgnored()
    {
        AlarmMediaPlayer player(nullptr);
        player.setSounding(true);
        player.setAlarm(QStringLiteral("Sala 7"), QStringLiteral("Assalto"));
        QTRY_COMPARE(players().size(), 1);
        const QString service = players().at(0);
        for (const char* method : {"Pause", "PlayPause", "Stop", "Next", "Previous"})
            call(service, QString::fromLatin1(method));
        call(service, QStringLiteral("Seek"), {qlonglong{1000}});
        const QVariantMap controls = all(service, Player);
        QCOMPARE(controls.value(QStringLiteral("PlaybackStatus")).toString(),
                 QStringLiteral("Playing"));
        QCOMPARE(metadataOf(controls).value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("Sala 7"));
        QCOMPARE(players().size(), 1);
    }

    void asTheWindowShowsIt_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("shown");
        for (const PlaceRow& row : PlaceRows())
            QTest::newRow(row.name) << AlarmDatagram(row.field, row.field) << row.shown;
    }

    // A datagram's place and message (here the same bytes) reach a lock screen's media
    // applet as the window shows them, as plain text: nothing after a zero byte (which a
    // D-Bus string cannot carry), "&&" one "&", a marking "&" gone, "<" and ">" as they are.
    void asTheWindowShowsIt()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, shown);
        AlarmMediaPlayer player(nullptr);
        const auto [place, message] = AsTheWindowShows(datagram);
        player.setAlarm(place, message);
        QTRY_COMPARE(players().size(), 1);
        const QVariantMap metadata = metadataOf(all(players().at(0), Player));
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), shown);
        QCOMPARE(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{shown});
    }

    // It leaves the bus with the program.
    void goesWithTheProgram()
    {
        {
            AlarmMediaPlayer player(nullptr);
            player.setAlarm(QStringLiteral("Sala 7"), QStringLiteral("Assalto"));
            QTRY_COMPARE(players().size(), 1);
        }
        QTRY_VERIFY(players().isEmpty());
    }
};

int main(int argc, char** argv)
{
    return ExecOnPrivateBus<QApplication, TestAlarmMediaPlayer>(argc, argv, bus);
}

#include "tst_alarmmediaplayer.moc"
