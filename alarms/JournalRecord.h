#pragma once

#include "PendingAlarms.h"
#include "ReceivedAlarm.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The lines of the pending-alarm journal. The first names the process that writes it:
//   zelvo-pending 1 PID
// then one line per event, oldest first, each written whole by one write():
//   + NANOSECONDS LOCAL MENSAGEM     an alarm acknowledged (received at NANOSECONDS)
//   - NANOSECONDS LOCAL MENSAGEM     that alarm closed with "Fechar"
// Texts are ISO 8859-1, as the decoder makes them: printable ASCII other than '%' as
// itself, every other character as %XX, so a field holds no space and no line break.
// Pure functions: no state, safe on any thread.
struct JournalRecord {
    enum class Kind {
        Added,
        Closed
    };
    Kind kind = Kind::Added;
    ReceivedAlarm alarm;
};

std::string JournalHeader(pid_t owner);
// The owner's PID, or nothing when the line is not a header this program wrote.
std::optional<pid_t> ParseJournalHeader(std::string_view line);

// One line, its '\n' included.
std::string FormatJournalRecord(const JournalRecord& record);
// The record of a line (without its '\n'), or nothing when it is not one: a bad kind, a
// time out of range, a bad escape, a text longer than a datagram can carry.
std::optional<JournalRecord> ParseJournalRecord(std::string_view line);

// What a journal file says: its writer and the alarms pending at its end, oldest first.
struct JournalContents {
    pid_t writer = 0;
    PendingAlarms alarms;
    // Why reading stopped before the end; empty when every line was read.
    std::string stoppedBecause;
};
// Every complete, valid record up to the first one that is not; nothing at all when the
// first line is not the journal's header.
std::optional<JournalContents> ParseJournal(std::string_view content);
