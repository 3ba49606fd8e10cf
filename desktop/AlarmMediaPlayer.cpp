/*
 * Keeps a D-Bus object and a bus name in step with the alarm. setAlarm() publishes both when they
 * are not yet on the bus and otherwise only signals the new metadata; clear() and the destructor
 * take both away. The alarm's texts, track number and sounding state are stored even while
 * m_published is false, so publishing later shows current values, but change signals go out only
 * while it is true.
 */
#include "AlarmMediaPlayer.h"

#include <QCoreApplication>
#include <QDBusMessage>

namespace {

const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

AlarmMediaPlayer::AlarmMediaPlayer(QObject* parent, QDBusConnection sessionBus)
    : QObject(parent), m_bus(std::move(sessionBus)),
      // A second copy of the program (one that does not listen) must not take the first
      // one's name: each has its own, as MPRIS allows.
      m_service(QStringLiteral("org.mpris.MediaPlayer2.zelvo.instance%1")
                    .arg(QCoreApplication::applicationPid()))
{
    // Both adaptors belong to this object as their parent, and registerObject() in publish()
    // exports what they declare.
    new AlarmMediaPlayerRoot(this);
    new AlarmMediaPlayerControls(this);
}

AlarmMediaPlayer::~AlarmMediaPlayer()
{
    withdraw();
}

void AlarmMediaPlayer::setAlarm(const QString& place, const QString& message)
{
    // A repeated alarm is dropped only once published; after a failed publish() the same texts get
    // through and try again.
    if (m_published && place == m_place && message == m_message)
        return;
    m_place = place;
    m_message = message;
    // A new track for a new alarm: lock screens redraw the title and artist with it.
    ++m_track;
    if (!m_published)
        publish();
    else
        changed(PlayerInterface, {{QStringLiteral("Metadata"), metadata()}});
}

void AlarmMediaPlayer::setSounding(bool sounding)
{
    if (sounding == m_sounding)
        return;
    m_sounding = sounding;
    if (m_published)
        changed(PlayerInterface, {{QStringLiteral("PlaybackStatus"), playbackStatus()}});
}

void AlarmMediaPlayer::clear()
{
    withdraw();
}

QString AlarmMediaPlayer::playbackStatus() const
{
    return m_sounding ? QStringLiteral("Playing") : QStringLiteral("Paused");
}

// The first alarm gets /org/zelvo/alarm/1, as setAlarm() counts up from 0 before publishing. The
// artist is a list because MPRIS types it so.
QVariantMap AlarmMediaPlayer::metadata() const
{
    return {
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/zelvo/alarm/%1").arg(m_track)))},
        {QStringLiteral("xesam:title"), m_place},
        {QStringLiteral("xesam:artist"), QStringList{m_message}},
    };
}

void AlarmMediaPlayer::publish()
{
    if (!m_bus.isConnected())
        return;
    // The object goes up before the name, so a client that sees the name appear can read the
    // properties at once.
    if (!m_bus.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return;
    if (!m_bus.registerService(m_service)) {
        // Undone so that m_published being false means neither object nor name is left on the bus.
        m_bus.unregisterObject(ObjectPath);
        return;
    }
    m_published = true;
}

void AlarmMediaPlayer::withdraw()
{
    if (!m_published)
        return;
    m_published = false;
    m_bus.unregisterService(m_service);
    m_bus.unregisterObject(ObjectPath);
}

void AlarmMediaPlayer::changed(const QString& interface, const QVariantMap& properties)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The empty list is the invalidated properties: the new values travel in the signal itself.
    signal << interface << properties << QStringList();
    m_bus.send(signal);
}
