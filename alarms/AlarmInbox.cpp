/*
 * Queues alarms behind one mutex; testing for emptiness and adding under the same lock gives one
 * wake-up per batch.
 */
#include "AlarmInbox.h"

#include <utility>

bool AlarmInbox::put(ReceivedAlarm alarm)
{
    const std::lock_guard lock(m_mutex);
    const bool wasEmpty = m_alarms.empty();
    m_alarms.add(std::move(alarm));
    return wasEmpty;
}

PendingAlarms AlarmInbox::take()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_alarms, PendingAlarms{});
}
