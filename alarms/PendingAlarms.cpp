#include "PendingAlarms.h"

#include <algorithm>

void PendingAlarms::add(TAlarmPacket packet)
{
    const auto same = std::find(m_alarms.begin(), m_alarms.end(), packet);
    if (same != m_alarms.end()) {
        // The repeat becomes the newest; the rest keep their order.
        std::rotate(same, same + 1, m_alarms.end());
        return;
    }
    if (m_alarms.size() == Capacity)
        m_alarms.erase(m_alarms.begin());
    m_alarms.push_back(std::move(packet));
}

void PendingAlarms::addAll(PendingAlarms&& later)
{
    for (TAlarmPacket& packet : later.m_alarms)
        add(std::move(packet));
    later.m_alarms.clear();
}

void PendingAlarms::closeNewest()
{
    if (!m_alarms.empty())
        m_alarms.pop_back();
}

std::string MoreAlarmsText(std::size_t pending)
{
    if (pending < 2)
        return {};
    const std::size_t more = pending - 1;
    return "Mais " + std::to_string(more) + (more == 1 ? " alarme" : " alarmes");
}
