#include "AlarmOnLockScreens.h"

#include "AlarmMediaPlayer.h"
#include "LockScreenAlarm.h"

AlarmOnLockScreens::AlarmOnLockScreens(QObject* parent)
    : QObject(parent), m_notification(new LockScreenAlarm(this)),
      m_player(new AlarmMediaPlayer(this))
{
}

void AlarmOnLockScreens::setAlarm(const QString& place, const QString& message, const QString& more)
{
    m_notification->setAlarm(place, message, more);
    // A player has a title and an artist only: the line of alarms behind it stays on the
    // window and in the notification.
    m_player->setAlarm(place, message);
}

void AlarmOnLockScreens::setSounding(bool sounding)
{
    m_player->setSounding(sounding);
}

void AlarmOnLockScreens::clear()
{
    m_notification->clear();
    m_player->clear();
}
