#pragma once

#include "AlarmIntake.h"
#include "AlarmPacket.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class PrivateFolder;

// An alarm's way from the socket to the window, in the order it goes:
//
//   1. receive(), on the listener's thread, before the sender is answered: the moment of
//      reception is taken now, not when the window gets to the alarm; the alarm is kept
//      among those pending and, with a journal, written down where the next copy finds
//      it; and the window is woken through the callback it gave, once for every batch;
//   2. take(), on the window's thread once woken: everything received since the last
//      take, oldest first, and how many new alarms the full list refused;
//   3. closed(), on the window's thread: the operator closed an alarm, which is then no
//      longer kept, nor in the journal.
//
// At start-up, before the listener runs, keepJournalIn() takes over what an earlier copy
// left in the journal: those alarms come before any new one, and wake the window too.
//
// Plain C++, no widgets: how the wake-up reaches the window's thread is the window's
// business, so the whole way runs without a display.
class AlarmWay {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // wakeUp is called on the listener's thread, and once from keepJournalIn; it must only
    // hand over to the window's thread, never wait for it.
    explicit AlarmWay(std::function<void()> wakeUp);
    AlarmWay(const AlarmWay&) = delete;
    AlarmWay& operator=(const AlarmWay&) = delete;

    // Start-up, once this process owns `folder` and before the listener runs: the alarms
    // pending are kept in its journal from now on, and those an earlier copy left there
    // are taken over. Returns one line on what of the file was refused; empty when nothing
    // was.
    std::string keepJournalIn(const PrivateFolder& folder);

    // Listener thread: false when the alarm is not kept, and so must not be acknowledged.
    bool receive(TAlarmPacket packet);

    struct Batch {
        PendingAlarms alarms;         // received since the last take, oldest first
        std::size_t refused = 0;      // distinct new alarms refused while the list was full
        bool refusalsChanged = false; // `refused` is not what the last take said
    };
    // Window's thread, once woken.
    Batch take();
    // Window's thread: the operator closed this alarm.
    void closed(const ReceivedAlarm& alarm);

    // Where the moment of reception comes from; tests set their own before any alarm.
    void setClock(Clock clock);

private:
    std::function<void()> m_wakeUp;
    Clock m_clock;
    // Held through a pointer: keepJournalIn replaces the one in memory only by one with a
    // journal, before the listener offers it anything.
    std::unique_ptr<AlarmIntake> m_intake = std::make_unique<AlarmIntake>();
    // What the last take said of the refused alarms; window's thread only.
    std::size_t m_refused = 0;
};
