#pragma once

#include "AlarmPacket.h"
#include "PendingAlarms.h"
#include "ReceivedAlarm.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The lines of the pending-alarm journal. The first names the process that writes it:
//   zelvo-pending 1 PID
// (the writer's PID, for a person reading the file: the folder's lock says who writes),
// then one line per event, oldest first, each written whole by one write():
//   + NANOSECONDS LOCAL MENSAGEM     an alarm acknowledged (received at NANOSECONDS since
//                                    1970, negative before: a clock set wrong is kept as is)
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

// The longest line of each kind, its '\n' included: a header of the largest PID, a record
// of the earliest or latest time and the longest texts, every character escaped.
constexpr std::size_t MaxJournalHeaderSize = 16 + 7 + 1;
constexpr std::size_t MaxJournalRecordSize =
    2 + 20 + 1 + 3 * LocalFieldSize + 1
    + 3 * (MaxDatagramSize - AlarmHeader.size() - LocalFieldSize) + 1;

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
