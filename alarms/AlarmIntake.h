#pragma once

#include "PendingAlarms.h"
#include "PendingJournal.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_set>

// The alarms' way from the listener thread to the window, and the promise an "ACK" makes:
// an alarm is acknowledged only once it is kept, that is, among the alarms pending and,
// with a journal, written where the next copy will find it.
//
// The listener offers each alarm (receive) before answering it; a new alarm that finds
// Capacity pending is refused, and its sender, without an answer, sends it again, while
// the window tells the operator how many are waiting outside. Repeats of kept alarms are
// always taken. The window takes what was received in batches (take), woken once per
// batch, and tells of each alarm the operator closes (closed).
//
// Plain C++, thread-safe: one lock, held for one alarm at a time.
class AlarmIntake {
public:
    // Without a journal, alarms are kept in memory only.
    explicit AlarmIntake(std::unique_ptr<PendingJournal> journal = nullptr);

    // Start-up, before the listener runs: what an earlier copy left in the journal, kept
    // and queued for the window ahead of anything received (the caller wakes the window
    // for it). The complaint (one line) says what of the file was refused; empty when
    // nothing was.
    std::string takeOver();

    struct Verdict {
        bool kept = false;   // acknowledge it
        bool wakeUp = false; // the window has not been woken for what is waiting
    };
    // Listener thread.
    Verdict receive(ReceivedAlarm alarm);

    struct Batch {
        PendingAlarms alarms;    // received since the last take, oldest first
        std::size_t refused = 0; // distinct new alarms refused while full, and not kept since
    };
    // UI thread, once woken.
    Batch take();
    // UI thread: the operator closed this alarm. Once nothing is pending the count of
    // refused alarms starts again.
    void closed(const ReceivedAlarm& alarm);

private:
    std::unique_ptr<PendingJournal> m_journal;
    mutable std::mutex m_mutex;
    // Everything acknowledged and not closed: the window's alarms and those on their way.
    PendingAlarms m_kept;
    PendingAlarms m_batch;
    // The alarms refused, by a hash of their texts: a sender that tries again is counted
    // once. Bounded: past MaxRefusedTracked the count stops growing.
    std::unordered_set<std::size_t> m_refused;
    bool m_woken = false;
};
