#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The alarm as a media player on the session bus (MPRIS, org.mpris.MediaPlayer2.zelvo),
// for the lock screens of KDE Plasma and Cinnamon, which show the desktop's player (its
// title and artist) but no notifications: the place as the title, the message as the
// artist, the playback status following the siren. Display only: it takes no command
// (CanControl and every Can... false, the methods do nothing), so nothing on a lock
// screen silences or closes an alarm. On the bus only while an alarm is set; it leaves
// at clear() and with this object. Without a session bus nothing happens.
class AlarmMediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit AlarmMediaPlayer(QObject* parent,
                              QDBusConnection sessionBus = QDBusConnection::sessionBus());
    ~AlarmMediaPlayer() override;

    void setAlarm(const QString& place, const QString& message);
    // Whether the siren plays.
    void setSounding(bool sounding);
    void clear();

    // What the player publishes, for its adaptors.
    QString playbackStatus() const;
    QVariantMap metadata() const;

private:
    void publish();
    void withdraw();
    void changed(const QString& interface, const QVariantMap& properties);

    QDBusConnection m_bus;
    QString m_service;
    bool m_published = false;
    bool m_sounding = false;
    QString m_place;
    QString m_message;
    quint64 m_track = 0;
};

// org.mpris.MediaPlayer2: a player that cannot be raised or quit from outside.
class AlarmMediaPlayerRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ no)
    Q_PROPERTY(bool CanRaise READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    explicit AlarmMediaPlayerRoot(AlarmMediaPlayer* player) : QDBusAbstractAdaptor(player) {}
    bool no() const { return false; }
    QString identity() const { return QStringLiteral("Zelvo"); }
    QString desktopEntry() const { return QStringLiteral("zelvo"); }
    QStringList none() const { return {}; }

public slots:
    void Raise() {}
    void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the alarm shown, and no control of it.
class AlarmMediaPlayerControls : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanControl READ no)
    Q_PROPERTY(bool CanPlay READ no)
    Q_PROPERTY(bool CanPause READ no)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
public:
    explicit AlarmMediaPlayerControls(AlarmMediaPlayer* player)
        : QDBusAbstractAdaptor(player), m_player(player)
    {
    }
    QString playbackStatus() const { return m_player->playbackStatus(); }
    QVariantMap metadata() const { return m_player->metadata(); }
    double one() const { return 1.0; }
    qlonglong position() const { return 0; }
    bool no() const { return false; }

public slots:
    void Play() {}
    void Pause() {}
    void PlayPause() {}
    void Stop() {}
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    AlarmMediaPlayer* m_player;
};
