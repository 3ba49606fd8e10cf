#pragma once

#include "AlarmPacket.h"

#include <chrono>

// An alarm as the listener took it in: the decoded packet and the moment its datagram
// was received, so that the window can say when it came however long it waited.
struct ReceivedAlarm {
    TAlarmPacket packet;
    std::chrono::system_clock::time_point receivedAt{};
};
