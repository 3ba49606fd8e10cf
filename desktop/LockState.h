#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <vector>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// Whether the session is locked, as the desktop's own services say: GNOME Shell's
// org.gnome.ScreenSaver interface (on the shell's own name org.gnome.Shell.ScreenShield,
// and on org.gnome.ScreenSaver, a helper the session bus starts only when someone asks
// for it), the org.freedesktop.ScreenSaver of Plasma's ksmserver,
// Cinnamon's org.cinnamon.ScreenSaver (each through GetActive and ActiveChanged), and
// logind's LockedHint for this process's session on the system bus. Locked when any of
// them says so. A service that is absent, or leaves its bus, counts as unlocked; one
// that comes later is asked then. Without a bus nothing is watched and the session
// never counts as locked.
class LockState : public QObject {
    Q_OBJECT
public:
    LockState(QDBusConnection sessionBus, QDBusConnection systemBus, QObject* parent = nullptr);
    // On the process's own session and system buses.
    explicit LockState(QObject* parent = nullptr);

    bool locked() const { return m_locked; }

signals:
    void lockedChanged(bool locked);

private slots:
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                  const QStringList& invalidated);

private:
    struct ScreenSaver {
        QString service;
        QString path;
        QString interface;
        // Bumped by each signal and each departure: an answer to GetActive asked before
        // either is out of date.
        unsigned generation = 0;
        bool active = false;
    };

    void watchScreenSaver(const QString& service, const QString& path, const QString& interface);
    void askScreenSaver(std::size_t index);
    void watchLogind();
    void askLogindSession();
    void askLockedHint();
    void screenSaverActiveChanged(std::size_t index, bool active);
    void setScreenSaverActive(std::size_t index, bool active);
    void update();

    QDBusConnection m_session;
    QDBusConnection m_system;
    std::vector<ScreenSaver> m_screenSavers;
    QString m_sessionPath;
    unsigned m_logindGeneration = 0;
    bool m_lockedHint = false;
    bool m_locked = false;
};
