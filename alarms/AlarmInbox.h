#pragma once

#include "PendingAlarms.h"

#include <mutex>

// The hand-over from the listener thread to the UI thread. The listener puts alarms in
// and never waits for the window: it holds the lock only to add one alarm. The UI thread
// takes everything queued at once, so that a storm costs the window one update per
// batch instead of one per datagram. Kept as pending alarms (repeats merged, at most
// 100), which is all the window would keep of them anyway, so a window that falls behind
// costs bounded memory.
class AlarmInbox {
public:
    // Listener thread. True when the inbox was empty: the caller then wakes the UI
    // thread, once for the whole batch that follows.
    bool put(ReceivedAlarm alarm);
    // UI thread: everything put in since the last take, oldest first.
    PendingAlarms take();

private:
    std::mutex m_mutex;
    PendingAlarms m_alarms;
};
