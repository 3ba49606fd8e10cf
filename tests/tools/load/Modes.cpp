/*
 * Runs the load modes: timed round trips, a paced burst, junk datagrams, and statistics over saved
 * samples. RoundTrips reads each answer itself, while Burst and Junk leave all reading to an
 * AckCounter and look only at its count. In those two the socket is declared before the counter,
 * so that the counter's thread has ended before the socket closes. RoundTrips appends its times to
 * a file in the form that Stats reads back. Lost or refused datagrams are reported in the output
 * and do not change the exit code.
 */
#include "Modes.h"

#include "AckSocket.h"
#include "Clock.h"
#include "Datagram.h"
#include "Exchange.h"
#include "Junk.h"
#include "Percentiles.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Paces datagrams at RATE per second from the first on; 0 does not pace.
class Pacer {
public:
    explicit Pacer(double rate) : m_interval(rate > 0 ? 1.0 / rate : 0) {}
    // Due times are counted from the start, not from the previous send, so delays do not add up.
    // At 200 per second index 10 is due 50 ms after the start; after a stall the overdue datagrams
    // go out at once.
    void waitFor(long index)
    {
        if (m_interval > 0)
            std::this_thread::sleep_until(m_start
                                          + std::chrono::duration_cast<SteadyClock::duration>(
                                              std::chrono::duration<double>(m_interval * index)));
    }
    SteadyClock::time_point start() const { return m_start; }

private:
    double m_interval;
    SteadyClock::time_point m_start = SteadyClock::now();
};

// Looks every 20 ms and throws after ten minutes, so a script that fails to create the file cannot
// hang the run for good.
void waitForFile(const std::string& path)
{
    const auto deadline = SteadyClock::now() + 600s;
    while (!std::filesystem::exists(path)) {
        if (SteadyClock::now() > deadline)
            throw LoadError("gave up waiting for " + path);
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace

int RoundTrips(const Arguments& a)
{
    const long count = std::stol(a.positional.at(2));
    const auto timeout = std::chrono::milliseconds(a.number("--timeout-ms", 1000));
    const auto every = std::chrono::microseconds(a.number("--every-us", 0));
    const std::string datagram = BuildDatagram(a.option("--local", "rtt"), "");
    AckSocket socket(ResolveIPv4(a.positional.at(1)));
    // Opened before anything is sent, so an unwritable file stops the run early. Appending lets
    // several runs share one file.
    std::ofstream samples(a.positional.at(3), std::ios::app);
    if (!samples)
        throw LoadError("cannot write " + a.positional.at(3));
    std::vector<double> micros;
    long lost = 0;
    SteadyClock::time_point last;
    for (long i = 0; i < count; ++i) {
        // The gap runs from send to send: with 10000 us and an answer after 3000 us this sleeps
        // about 7000 us, and not at all if the answer took longer than the gap.
        if (i > 0 && every.count() > 0)
            std::this_thread::sleep_until(last + every);
        // Taken before the send, so the round trip includes the sending call and the timeout
        // starts here too.
        const auto sent = SteadyClock::now();
        last = sent;
        // A refused send counts as lost at once, without waiting for the timeout.
        if (!socket.send(datagram) || !socket.awaitAck(sent + timeout)) {
            ++lost;
            socket.drain(); // a late answer must not be taken for the next alarm's
            continue;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(SteadyClock::now() - sent).count());
        // Rounded to the nearest microsecond, 182.6 becoming 183; the percentiles printed below
        // use the unrounded values.
        samples << static_cast<long>(micros.back() + 0.5) << '\n';
    }
    std::printf("sent=%ld\nacked=%zu\nlost=%ld\np50_us=%.0f\np99_us=%.0f\n", count, micros.size(),
                lost, Percentile(micros, 50), Percentile(micros, 99));
    return 0;
}

int Burst(const Arguments& a)
{
    const long count = std::stol(a.positional.at(2));
    const std::string local = a.option("--local", "burst");
    const std::string message = a.option("--message");
    const std::string lastMessage = a.option("--last-message", message);
    AckSocket socket(ResolveIPv4(a.positional.at(1)));
    // Starts counting before the first send, so that no early answer is missed.
    AckCounter acks(socket);
    Pacer pacer(std::stod(a.positional.at(3)));
    long failures = 0;
    std::string firstAt, lastAt;
    for (long i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        // Built before the wait, so that the work does not delay the due time. The running number
        // makes each alarm's text different.
        const std::string datagram =
            BuildDatagram(local + " " + std::to_string(i + 1), last ? lastMessage : message);
        pacer.waitFor(i);
        if (!socket.send(datagram))
            ++failures;
        if (i == 0)
            firstAt = EpochNow();
        if (last)
            lastAt = EpochNow();
    }
    // Taken before settling, so that the wait for late answers does not count as sending time.
    const double sendSeconds = SecondsBetween(pacer.start(), SteadyClock::now());
    // Refused datagrams cannot be answered, so they are not waited for.
    acks.settle(count - failures, std::chrono::milliseconds(a.number("--quiet-ms", 2000)));
    std::printf("sent=%ld\nsend_failures=%ld\nacked=%ld\nsend_seconds=%.3f\n", count, failures,
                acks.count(), sendSeconds);
    std::printf("first_send=%s\nlast_send=%s\nlast_ack=%s\n", firstAt.c_str(), lastAt.c_str(),
                acks.lastAt().c_str());
    return 0;
}

int Junk(const Arguments& a)
{
    const long count = std::stol(a.positional.at(2));
    AckSocket socket(ResolveIPv4(a.positional.at(1)));
    AckCounter acks(socket);
    // The same seed and count give the same datagrams again.
    JunkMaker maker(static_cast<std::uint64_t>(a.number("--seed", 1)));
    Pacer pacer(std::stod(a.positional.at(3)));
    std::array<long, JunkMaker::KindCount> kinds{};
    long failures = 0, bytes = 0;
    for (long i = 0; i < count; ++i) {
        JunkMaker::Kind kind;
        const std::string datagram = maker.next(kind);
        pacer.waitFor(i);
        ++kinds[kind];
        bytes += static_cast<long>(datagram.size());
        if (!socket.send(datagram))
            ++failures;
    }
    std::printf("junk_sent=%ld\njunk_send_failures=%ld\njunk_bytes=%ld\njunk_seconds=%.3f\n", count,
                failures, bytes, SecondsBetween(pacer.start(), SteadyClock::now()));
    for (int k = 0; k < JunkMaker::KindCount; ++k)
        std::printf("junk_%s=%ld\n", JunkMaker::KindNames[k], kinds[k]);
    // Output to a pipe or file is buffered; without the flush a script would not see these figures
    // until after the long wait below.
    std::fflush(stdout);
    const auto alarm = a.options.find("--then-alarm");
    if (alarm != a.options.end()) {
        // The caller says when the receiver has read everything, so that any answer to
        // the junk has come back before the alarm is sent.
        waitForFile(a.option("--wait-for"));
        // The baseline: acknowledgements above this number are credited to the alarm.
        const long junkAcks = acks.count();
        const std::string datagram = BuildDatagram(alarm->second[0], alarm->second[1]);
        // Sends again only while no new acknowledgement has come, up to three times with five
        // seconds each.
        for (int attempt = 0; attempt < 3 && acks.count() == junkAcks; ++attempt) {
            socket.send(datagram);
            const auto deadline = SteadyClock::now() + 5s;
            while (acks.count() == junkAcks && SteadyClock::now() < deadline)
                std::this_thread::sleep_for(5ms);
        }
        // A second answer to the one alarm would be one too many: give it time to come.
        std::this_thread::sleep_for(2s);
        std::printf("junk_acks=%ld\nalarm_acks=%ld\n", junkAcks, acks.count() - junkAcks);
    } else {
        // One more than would come if each datagram were answered once, so even then the wait ends
        // through two seconds of quiet and a surplus answer can still show up.
        acks.settle(count + 1, 2000ms);
        std::printf("junk_acks=%ld\n", acks.count());
    }
    return 0;
}

int Stats(const Arguments& a)
{
    std::vector<double> micros;
    // Word 0 is the mode itself; the files start at 1.
    for (std::size_t i = 1; i < a.positional.size(); ++i) {
        std::ifstream file(a.positional[i]);
        for (double value; file >> value;)
            micros.push_back(value);
    }
    double sum = 0;
    for (double value : micros)
        sum += value;
    // Percentile sorts a copy, so the calls do not affect each other. It takes a rank: of 5
    // samples p50 is the third smallest, and 100 gives the largest.
    std::printf("count=%zu\np50_us=%.0f\np90_us=%.0f\np99_us=%.0f\nmax_us=%.0f\nmean_us=%.0f\n",
                micros.size(), Percentile(micros, 50), Percentile(micros, 90),
                Percentile(micros, 99), Percentile(micros, 100),
                micros.empty() ? 0 : sum / static_cast<double>(micros.size()));
    return 0;
}
