// libFuzzer target for the pending-alarm journal's reader. A journal is read back by the
// next copy after a crash, so it may end anywhere, hold anything a failing disk or another
// program left, and still must not crash the copy nor bring back an alarm that no
// datagram could carry. Besides the sanitizers' own checks, every input is held against:
//  - the limits of what a datagram carries and of what is kept (at most Capacity alarms,
//    places of at most 32 characters, messages that fit a datagram, ISO 8859-1 only);
//  - a plain model of the reader, replaying the lines with a list of its own, so that a
//    reader which keeps the wrong alarm after a repeat or a close, or stops at the wrong
//    line, is caught even when it never crashes;
//  - the writer: what was read, written again record by record, reads back the same.
#include "JournalRecord.h"
#include "PendingAlarms.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t MaxMensagemSize = MaxDatagramSize - AlarmHeader.size() - LocalFieldSize;

[[noreturn]] void violated(const char* what, std::size_t length)
{
    // abort() makes libFuzzer save the input as a crash artifact.
    std::fprintf(stderr, "journal invariant violated: %s (input length %zu)\n", what, length);
    std::abort();
}

void check(bool holds, const char* what, std::size_t length)
{
    if (!holds)
        violated(what, length);
}

bool sameAlarm(const ReceivedAlarm& a, const ReceivedAlarm& b)
{
    return a.packet == b.packet && a.receivedAt == b.receivedAt;
}

bool sameAlarms(const std::vector<ReceivedAlarm>& a, const std::vector<ReceivedAlarm>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameAlarm);
}

bool sameContents(const JournalContents& a, const JournalContents& b)
{
    return a.writer == b.writer && a.stoppedBecause == b.stoppedBecause
           && sameAlarms(a.alarms.all(), b.alarms.all());
}

// What the reader should keep, written as plainly as it can be, apart from PendingAlarms:
// an add of a place and message already kept moves that one to the end with the new time;
// a new one goes at the end, dropping the oldest beyond Capacity; a close removes the
// alarm only when kept with that very time.
struct Model {
    std::vector<ReceivedAlarm> kept;

    void apply(const JournalRecord& record)
    {
        if (record.kind == JournalRecord::Kind::Added) {
            // A repeat becomes the newest; a new alarm beyond capacity is refused, nothing
            // kept dropped for it.
            const auto erased = std::erase_if(kept, [&](const ReceivedAlarm& alarm) {
                return alarm.packet == record.alarm.packet;
            });
            if (erased > 0 || kept.size() < PendingAlarms::Capacity)
                kept.push_back(record.alarm);
        } else {
            std::erase_if(
                kept, [&](const ReceivedAlarm& alarm) { return sameAlarm(alarm, record.alarm); });
        }
    }
};

bool withinLimits(const std::u32string& text, std::size_t maxSize)
{
    return text.size() <= maxSize
           && std::all_of(text.begin(), text.end(), [](char32_t c) { return c <= 0xFF; });
}

// Formats the record and reads it back: one line, its '\n' last, plain ASCII with three
// spaces between four fields, and the same record again.
void checkRoundTrip(const JournalRecord& record, std::size_t length)
{
    const std::string line = FormatJournalRecord(record);
    check(!line.empty() && line.back() == '\n', "a formatted record does not end its line", length);
    const std::string_view body(line.data(), line.size() - 1);
    check(std::all_of(body.begin(), body.end(), [](char c) { return c >= 0x20 && c < 0x7F; }),
          "a formatted record holds a byte that is not printable ASCII", length);
    check(std::count(body.begin(), body.end(), ' ') == 3,
          "a formatted record does not have exactly four fields", length);
    const auto back = ParseJournalRecord(body);
    check(back.has_value(), "a formatted record is not read back", length);
    check(back->kind == record.kind, "a formatted record reads back as the other kind", length);
    check(sameAlarm(back->alarm, record.alarm), "a formatted record reads back as another alarm",
          length);
}

void checkJournal(std::string_view input)
{
    const std::size_t length = input.size();
    const auto parsed = ParseJournal(input);

    // Pure: the same bytes read the same.
    const auto again = ParseJournal(input);
    check(parsed.has_value() == again.has_value() && (!parsed || sameContents(*parsed, *again)),
          "reading the same bytes twice differs", length);

    const std::size_t headerEnd = input.find('\n');
    if (!parsed)
        return;
    check(headerEnd != std::string_view::npos && input.starts_with("zelvo-pending 1 "),
          "a file without the header line was read as a journal", length);

    // The model reads line after line until the first that is cut short or not a record.
    Model model;
    std::size_t stopLine = 0; // none
    std::size_t stopAt = length;
    std::size_t at = headerEnd + 1;
    for (std::size_t line = 2; at < length; ++line) {
        const std::size_t end = input.find('\n', at);
        const auto record = end == std::string_view::npos
                                ? std::nullopt
                                : ParseJournalRecord(input.substr(at, end - at));
        if (!record) {
            stopLine = line;
            stopAt = at;
            break;
        }
        model.apply(*record);
        at = end + 1;
    }
    check(sameAlarms(parsed->alarms.all(), model.kept),
          "the alarms read are not those the lines add and close", length);
    if (stopLine == 0) {
        check(parsed->stoppedBecause.empty(), "a stop is reported in a journal read to its end",
              length);
    } else {
        check(parsed->stoppedBecause.find("line " + std::to_string(stopLine) + ' ')
                  != std::string::npos,
              "the stop does not name the first line that is not a record", length);
        // What came before the bad line is the same journal, read to its end.
        const auto prefix = ParseJournal(input.substr(0, stopAt));
        check(prefix && prefix->stoppedBecause.empty()
                  && sameAlarms(prefix->alarms.all(), parsed->alarms.all()),
              "the lines before the stop do not read as the same journal", length);
    }

    // What a datagram can carry, and no more than is kept.
    const std::vector<ReceivedAlarm>& alarms = parsed->alarms.all();
    check(alarms.size() <= PendingAlarms::Capacity, "more alarms than are kept", length);
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        check(withinLimits(alarms[i].packet.Local, LocalFieldSize),
              "a place longer than 32 characters or beyond ISO 8859-1", length);
        check(withinLimits(alarms[i].packet.Mensagem, MaxMensagemSize),
              "a message longer than a datagram carries or beyond ISO 8859-1", length);
        for (std::size_t j = 0; j < i; ++j)
            check(!(alarms[j].packet == alarms[i].packet), "one alarm kept twice", length);
        checkRoundTrip({JournalRecord::Kind::Added, alarms[i]}, length);
        checkRoundTrip({JournalRecord::Kind::Closed, alarms[i]}, length);
    }

    // Written again as the writer rewrites a journal, it reads back the same; closing
    // every alarm, newest first, leaves none.
    std::string rewritten = JournalHeader(parsed->writer);
    for (const ReceivedAlarm& alarm : alarms)
        rewritten += FormatJournalRecord({JournalRecord::Kind::Added, alarm});
    const auto reread = ParseJournal(rewritten);
    check(reread && reread->writer == parsed->writer && reread->stoppedBecause.empty()
              && sameAlarms(reread->alarms.all(), alarms),
          "the journal written again does not read back the same", length);
    for (auto alarm = alarms.rbegin(); alarm != alarms.rend(); ++alarm)
        rewritten += FormatJournalRecord({JournalRecord::Kind::Closed, *alarm});
    const auto closed = ParseJournal(rewritten);
    check(closed && closed->stoppedBecause.empty() && closed->alarms.empty(),
          "closing every alarm read leaves some", length);

    // One more alarm appended, as the writer appends: taken after a journal read to its
    // end; after a stop it changes nothing (it joins a line cut short or follows a bad one).
    const JournalRecord more{JournalRecord::Kind::Added,
                             {TAlarmPacket{U"Caixa 1", U"Assalto"}, {}}};
    const auto appended = ParseJournal(std::string(input) + FormatJournalRecord(more));
    check(appended.has_value(), "appending a record made the journal unreadable", length);
    if (stopLine == 0) {
        model.apply(more);
        check(appended->stoppedBecause.empty() && sameAlarms(appended->alarms.all(), model.kept),
              "an alarm appended to a whole journal is not read as the newest", length);
    } else {
        check(!appended->stoppedBecause.empty()
                  && sameAlarms(appended->alarms.all(), parsed->alarms.all()),
              "a record appended after the stop was read", length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exactly sized heap copy, so that reading one byte past the input is reported.
    const std::vector<char> input(data, data + size);
    checkJournal(std::string_view(input.data(), input.size()));
    return 0;
}
