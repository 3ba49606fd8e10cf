#pragma once

#include <QObject>
#include <QString>

class AlarmMediaPlayer;
class LockScreenAlarm;

// The alarm where a locked session can show it, whichever desktop it is: GNOME Shell's lock
// screen lists critical notifications (LockScreenAlarm), KDE Plasma's and Cinnamon's show
// the desktop's media player (AlarmMediaPlayer). Both are kept while an alarm is pending;
// each desktop shows what it reads, and neither can silence or close an alarm.
class AlarmOnLockScreens : public QObject {
    Q_OBJECT
public:
    explicit AlarmOnLockScreens(QObject* parent);

    // The newest alarm; more: the line of the alarms behind it, empty when none.
    void setAlarm(const QString& place, const QString& message, const QString& more);
    // Whether the siren plays.
    void setSounding(bool sounding);
    // No alarm pending any more.
    void clear();

private:
    LockScreenAlarm* m_notification;
    AlarmMediaPlayer* m_player;
};
