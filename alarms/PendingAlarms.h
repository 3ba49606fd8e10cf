#pragma once

#include "ReceivedAlarm.h"

#include <cstddef>
#include <string>
#include <vector>

// The alarms the operator has not yet closed, oldest first. Two alarms with the same
// location and message are one alarm: a repeat does not add an entry, it makes the one
// already kept the newest, received when the repeat was. At most Capacity are kept: a new
// alarm beyond that is refused, never one kept dropped to make room, so a storm of
// distinct alarms costs bounded memory and hides none of those taken.
// Plain C++: the window keeps one, and the listener thread fills another with what the
// window has not taken up yet.
class PendingAlarms {
public:
    static constexpr std::size_t Capacity = 100;

    enum class Added {
        New,
        Repeat,  // the alarm kept already, now the newest
        Refused, // new, and Capacity are kept: nothing changed
    };
    Added add(ReceivedAlarm alarm);
    // Adds every alarm of `later`, oldest first, as if each had come after ours.
    void addAll(PendingAlarms&& later);
    // Removes the newest alarm; nothing happens when none is pending.
    void closeNewest();
    // Removes this alarm if it is kept as received then (a repeat since has made it a
    // new one); true when it was.
    bool close(const ReceivedAlarm& alarm);

    bool empty() const { return m_alarms.empty(); }
    std::size_t size() const { return m_alarms.size(); }
    // Only while not empty.
    const ReceivedAlarm& newest() const { return m_alarms.back(); }
    // Oldest first.
    const std::vector<ReceivedAlarm>& all() const { return m_alarms; }

private:
    // A vector of at most 100: a linear search and an erase from its front cost less
    // than keeping an index beside it.
    std::vector<ReceivedAlarm> m_alarms;
};

// The window's line about the alarms pending beside the one it shows: "Mais 1 alarme",
// "Mais N alarmes"; empty when the one shown is the only one.
std::string MoreAlarmsText(std::size_t pending);
// The window's line about new alarms refused because Capacity were pending; empty when
// none was.
std::string RefusedAlarmsText(std::size_t refused);
