#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <vector>

class LockState;
class QDBusPendingCallWatcher;

// The alarm shown on GNOME Shell's lock screen, where the window cannot be: a critical
// notification (urgency 2, which the lock screen lists) from the desktop entry zelvo,
// the place as its title and the message, with the line of alarms waiting behind it, as
// its body. GNOME hides a notification's text on the lock screen unless its hint
// x-gnome-privacy-scope is "system"; the hint is set, so that the message is read there
// as the window shows it.
//
// There only while the session is locked and an alarm is set: closed as the session
// unlocks (the window is up then), at clear() and when this object goes, so that none is
// left for the next lock. GNOME's lock screen redraws its list only when a notification
// comes or goes, so a change of the alarm closes the one shown and sends a new one.
// Without a notification service nothing is shown and nothing fails.
class LockScreenAlarm : public QObject {
    Q_OBJECT
public:
    LockScreenAlarm(LockState* lock, QDBusConnection sessionBus, QObject* parent = nullptr);
    // On the process's session bus.
    LockScreenAlarm(LockState* lock, QObject* parent);
    // With a LockState of its own, on the process's buses.
    explicit LockScreenAlarm(QObject* parent);
    ~LockScreenAlarm() override;

    // The alarm to show; more: the line of the alarms behind it, empty when none.
    void setAlarm(const QString& place, const QString& message, const QString& more);
    // No alarm pending any more.
    void clear();

private:
    void update();
    void send();
    void closeAll();
    void notified(QDBusPendingCallWatcher* call);
    void closeNotification(quint32 id, bool wait);

    LockState* m_lock;
    QDBusConnection m_bus;
    bool m_set = false;
    QString m_title;
    QString m_body;
    // What the notification shown or asked for says; empty when there is none.
    QString m_shownTitle;
    QString m_shownBody;
    bool m_shown = false;
    // Notifications sent and not yet closed, and those whose id is still to come.
    std::vector<quint32> m_open;
    struct Asking {
        QDBusPendingCallWatcher* call;
        // Cleared when the notification is to be closed as soon as its id comes.
        bool wanted;
    };
    std::vector<Asking> m_asking;
};
