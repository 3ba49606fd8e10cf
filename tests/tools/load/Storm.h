#pragma once

#include "Modes.h"

#include <cstdint>
#include <string>

// One round of a kill storm (tests/lib/kill_storm.sh): distinct alarms sent back to back,
// each once the last was answered, while a timer of its own sends SIGKILL to the
// receiver at a moment drawn from the start of the round, independent of where the
// exchange of alarms stands. The round goes on until an alarm is left unanswered (the
// receiver died, or it did not answer within the timeout) or it has sent its largest
// count. Each alarm is printed as it is settled:
//   acked INDEX KEY        its "ACK" came
//   unanswered INDEX KEY   none came
// where KEY is "LOCAL MENSAGEM" written as the receiver's pending-alarm journal writes
// them (alarms/JournalRecord.h), so that the scripts compare journal lines as text.
// Alarm INDEX of round ROUND is the same bytes in every run with the same --seed, which
// lets --resend send one of them again.
struct StormAlarm {
    std::string local;
    std::string mensagem;
};

StormAlarm MakeStormAlarm(std::uint64_t seed, long round, long index);
// The journal's escaping: printable ASCII other than '%' as itself, every other byte %XX.
std::string JournalEscaped(const std::string& bytes);

int Storm(const Arguments& a);
