/*
 * Keeps the pending alarms in one vector whose order is the order of arrival, newest at the back,
 * and words the window's two counts. Adding looks for a repeat before it looks at Capacity, so a
 * full list still takes repeats.
 */
#include "PendingAlarms.h"

#include <algorithm>

PendingAlarms::Added PendingAlarms::add(ReceivedAlarm alarm)
{
    const auto same =
        std::find_if(m_alarms.begin(), m_alarms.end(),
                     [&](const ReceivedAlarm& kept) { return kept.packet == alarm.packet; });
    if (same != m_alarms.end()) {
        // The repeat becomes the newest; the rest keep their order.
        same->receivedAt = alarm.receivedAt;
        // With A B C D kept, a repeat of B gives A C D B.
        std::rotate(same, same + 1, m_alarms.end());
        return Added::Repeat;
    }
    if (m_alarms.size() == Capacity)
        return Added::Refused;
    m_alarms.push_back(std::move(alarm));
    return Added::New;
}

void PendingAlarms::addAll(PendingAlarms&& later)
{
    // An alarm refused here for lack of room is dropped, as add's result is not looked at.
    for (ReceivedAlarm& alarm : later.m_alarms)
        add(std::move(alarm));
    // Its elements have been moved from, so they must not stay behind as alarms.
    later.m_alarms.clear();
}

void PendingAlarms::closeNewest()
{
    if (!m_alarms.empty())
        m_alarms.pop_back();
}

bool PendingAlarms::close(const ReceivedAlarm& alarm)
{
    const auto kept = std::find_if(m_alarms.begin(), m_alarms.end(), [&](const ReceivedAlarm& a) {
        return a.packet == alarm.packet && a.receivedAt == alarm.receivedAt;
    });
    if (kept == m_alarms.end())
        return false;
    m_alarms.erase(kept);
    return true;
}

std::string MoreAlarmsText(std::size_t pending)
{
    // Also keeps the subtraction below from wrapping at 0.
    if (pending < 2)
        return {};
    const std::size_t more = pending - 1;
    return "Mais " + std::to_string(more) + (more == 1 ? " alarme" : " alarmes");
}

std::string RefusedAlarmsText(std::size_t refused)
{
    if (refused == 0)
        return {};
    return std::to_string(refused) + (refused == 1 ? " novo recusado" : " novos recusados")
           + " (lista cheia)";
}
