/*
 * Plays one round of alarms against a receiver that is to be killed partway through. Storm builds
 * an alarm from seed, round and index, sends it, waits in awaitAckOrDeath and prints the outcome,
 * then goes on to the next or stops at the first without an answer. KillTimer runs beside that
 * loop and tells it of the kill through one atomic flag. The figures are worked out after the
 * timer's thread is joined, since they need the moment of the kill. With --resend there is no
 * kill: a single alarm is rebuilt and sent.
 */
#include "Storm.h"

#include "AckSocket.h"
#include "AlarmPacket.h"
#include "Clock.h"
#include "Datagram.h"
#include "Exchange.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What a datagram has left for the message after the header and the fixed-width place field.
constexpr std::size_t MaxMensagemSize = MaxDatagramSize - AlarmHeader.size() - LocalFieldSize;
// Words of the messages, Latin-1: accented letters and '%' go through the journal's
// escapes, spaces through its field separator.
constexpr std::string_view Words[] = {
    "porta",
    "sala",
    "corredor",
    "ajuda",
    "urgente",
    "paciente",
    "caiu",
    "fogo",
    "acesso",
    "bloco",
    "andar",
    "sa\xED"
    "da",
    "aten\xE7\xE3o",
    "se\xE7\xE3o",
    "100%",
    "n.\xBA 7",
    "elevador",
    "escada",
    "port\xE3o",
    "m\xE9"
    "dico",
    "vigil\xE2ncia",
};

// SplitMix64: each alarm's own generator, from the run's seed and the alarm's place in it.
std::uint64_t mix(std::uint64_t value)
{
    // Unsigned overflow wraps, and the mixing relies on it. Without the added constant an input of
    // 0 would come out as 0.
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// Sends SIGKILL to one process at one moment, on a thread of its own, so that the moment
// has nothing to do with where the exchange of alarms stands. The destructor waits for it.
class KillTimer {
public:
    KillTimer(pid_t pid, SteadyClock::time_point at)
        : m_thread([this, pid, at] {
              std::this_thread::sleep_until(at);
              // Taken just before the signal, so an answer stamped earlier than this came before
              // the kill.
              m_firedAt = SteadyClock::now();
              // errno belongs to this thread, so it is copied for the caller to print.
              m_error = ::kill(pid, SIGKILL) == 0 ? 0 : errno;
              // Set last: a thread that reads true here also sees the finished m_firedAt and
              // m_error, which are not atomic themselves.
              m_fired = true;
          })
    {
    }
    ~KillTimer() { join(); }
    KillTimer(const KillTimer&) = delete;
    KillTimer& operator=(const KillTimer&) = delete;

    void join()
    {
        // Storm joins by hand and the destructor comes here again; joining a thread twice would
        // throw.
        if (m_thread.joinable())
            m_thread.join();
    }
    bool fired() const { return m_fired; }
    // Only once fired() holds.
    SteadyClock::time_point firedAt() const { return m_firedAt; }
    // Like firedAt(), to be read once fired() holds or after join().
    int error() const { return m_error; }

private:
    SteadyClock::time_point m_firedAt;
    int m_error = 0;
    std::atomic<bool> m_fired = false;
    // Declared last so that the members its thread writes are initialised before it starts.
    std::thread m_thread;
};

// Waits for the alarm's "ACK" until DEADLINE, or until GRACE after the kill: an answer
// the receiver sent before it died is already on its way and comes within microseconds.
bool awaitAckOrDeath(AckSocket& socket, const KillTimer& timer, SteadyClock::time_point deadline,
                     std::chrono::milliseconds grace)
{
    for (;;) {
        // awaitAck knows nothing of the timer, so it waits in slices of at most 5 ms and the flag
        // is looked at between them. With a 2000 ms timeout, a 300 ms grace and a kill 12 ms after
        // sending, the wait ends at about 312 ms.
        auto until = std::min(deadline, SteadyClock::now() + 5ms);
        if (timer.fired())
            until = std::min(until, timer.firedAt() + grace);
        if (socket.awaitAck(until))
            return true;
        const auto now = SteadyClock::now();
        if (now >= deadline || (timer.fired() && now >= timer.firedAt() + grace))
            return false;
    }
}

void printAlarm(const char* kind, long index, const StormAlarm& alarm)
{
    std::string local = alarm.local;
    // The key holds the place at full field width: "Ronda 3 Sala 6" has 14 bytes, so 18 blanks
    // follow, each printed as %20. The place must fit the field, or the unsigned subtraction
    // wraps.
    local.append(LocalFieldSize - local.size(), ' ');
    std::printf("%s %ld %s %s\n", kind, index, JournalEscaped(local).c_str(),
                JournalEscaped(alarm.mensagem).c_str());
    // Flushed so that a reader on a pipe has the line as soon as the alarm is settled.
    std::fflush(stdout);
}

// Returns 0 even when no answer came; the caller learns the outcome from the printed word.
int resend(const Arguments& a, std::uint64_t seed, long round)
{
    const long index = std::stol(a.option("--resend"));
    const StormAlarm alarm = MakeStormAlarm(seed, round, index);
    AckSocket socket(ResolveIPv4(a.positional.at(1)));
    const auto deadline =
        SteadyClock::now() + std::chrono::milliseconds(a.number("--timeout-ms", 3000));
    const bool acked =
        socket.send(BuildDatagram(alarm.local, alarm.mensagem)) && socket.awaitAck(deadline);
    printAlarm(acked ? "acked" : "unanswered", index, alarm);
    return 0;
}

} // namespace

// The order and number of random draws decide the bytes, so adding or moving one changes which
// alarm an index stands for.
StormAlarm MakeStormAlarm(std::uint64_t seed, long round, long index)
{
    // The shift binds tighter than ^: round 3 and index 5 give 3145728 ^ 5 = 3145733. Indexes from
    // 0 to below 2^20 cannot run into the round's bits.
    std::mt19937_64 random(mix(
        seed ^ mix(static_cast<std::uint64_t>(round) << 20 ^ static_cast<std::uint64_t>(index))));
    StormAlarm alarm;
    alarm.local = "Ronda " + std::to_string(round) + " Sala " + std::to_string(index + 1);
    // A third short, a third of a few hundred to a couple of thousand bytes, a third of
    // thousands, up to the longest a datagram carries.
    std::size_t length = 0;
    // The lengths run from 20 to 199, 500 to 2499, and 4000 to MaxMensagemSize, which the + 1
    // makes reachable.
    switch (random() % 3) {
    case 0:
        length = 20 + random() % 180;
        break;
    case 1:
        length = 500 + random() % 2000;
        break;
    default:
        length = 4000 + random() % (MaxMensagemSize - 4000 + 1);
        break;
    }
    alarm.mensagem =
        "Alarme " + std::to_string(index + 1) + " da ronda " + std::to_string(round) + ":";
    while (alarm.mensagem.size() < length) {
        alarm.mensagem += ' ';
        alarm.mensagem += Words[random() % std::size(Words)];
    }
    // The loop may overshoot, so the text is cut to length, perhaps inside a word. The opening
    // stays whole: "Alarme 12 da ronda 10:" has 22 bytes, so a drawn length of 20 still gives 22.
    alarm.mensagem.resize(std::max(length, alarm.mensagem.find(':') + 1));
    return alarm;
}

std::string JournalEscaped(const std::string& bytes)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // char may be signed: as unsigned, \xE7 is 231 and gives "%E7", while a negative value
        // would index outside Hex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && byte != '%') {
            text += c;
        } else {
            text += '%';
            text += Hex[byte >> 4];
            text += Hex[byte & 0xF];
        }
    }
    return text;
}

int Storm(const Arguments& a)
{
    const long round = std::stol(a.positional.at(2));
    const long largest = std::stol(a.positional.at(3));
    const auto seed = static_cast<std::uint64_t>(a.number("--seed", 1));
    if (a.options.count("--resend"))
        return resend(a, seed, round);
    if (!a.options.count("--kill"))
        throw LoadError("storm needs --kill PID (or --resend INDEX)");
    const auto pid = static_cast<pid_t>(std::stol(a.option("--kill")));
    const auto killAfter = std::chrono::microseconds(a.number("--kill-after-us", 0));
    const auto timeout = std::chrono::milliseconds(a.number("--timeout-ms", 2000));
    const auto grace = std::chrono::milliseconds(a.number("--grace-ms", 300));

    AckSocket socket(ResolveIPv4(a.positional.at(1)));
    const auto start = SteadyClock::now();
    // Started after the socket is made, so that a failure to resolve or bind ends the run before
    // any kill is armed.
    KillTimer timer(pid, start + killAfter);
    std::vector<SteadyClock::time_point> ackedAt;
    std::vector<double> roundTrips;
    long unanswered = 0, longMessages = 0;
    for (long index = 0; index < largest; ++index) {
        const StormAlarm alarm = MakeStormAlarm(seed, round, index);
        const std::string datagram = BuildDatagram(alarm.local, alarm.mensagem);
        if (alarm.mensagem.size() >= 4000)
            ++longMessages;
        const auto sent = SteadyClock::now();
        // A datagram the kernel refuses counts as unanswered too, and ends the round.
        const bool acked =
            socket.send(datagram) && awaitAckOrDeath(socket, timer, sent + timeout, grace);
        printAlarm(acked ? "acked" : "unanswered", index, alarm);
        if (!acked) {
            ++unanswered;
            break;
        }
        ackedAt.push_back(SteadyClock::now());
        roundTrips.push_back(
            std::chrono::duration<double, std::micro>(ackedAt.back() - sent).count());
    }
    // Taken before the join, which may wait long for a kill set later than the last alarm;
    // kill_inside is then 0.
    const auto settled = SteadyClock::now();
    timer.join();
    long acksBeforeKill = 0;
    for (const auto at : ackedAt)
        acksBeforeKill += at < timer.firedAt() ? 1 : 0;
    double sum = 0;
    for (const double micros : roundTrips)
        sum += micros;
    std::printf("sent=%zu\nacked=%zu\nunanswered=%ld\nlong_messages=%ld\n",
                ackedAt.size() + static_cast<std::size_t>(unanswered), ackedAt.size(), unanswered,
                longMessages);
    std::printf("kill_error=%s\nkill_after_us=%.0f\nacks_before_kill=%ld\nkill_inside=%d\n",
                timer.error() == 0 ? "none" : std::strerror(timer.error()),
                std::chrono::duration<double, std::micro>(timer.firedAt() - start).count(),
                acksBeforeKill, timer.firedAt() < settled ? 1 : 0);
    // The time one alarm of the round took, sending and answer: what the caller needs to
    // place the next round's kill among its alarms.
    const double cycle =
        ackedAt.empty() ? 0
                        : std::chrono::duration<double, std::micro>(ackedAt.back() - start).count()
                              / static_cast<double>(ackedAt.size());
    std::printf("burst_us=%.0f\nmean_rtt_us=%.0f\ncycle_us=%.0f\n",
                std::chrono::duration<double, std::micro>(settled - start).count(),
                roundTrips.empty() ? 0 : sum / static_cast<double>(roundTrips.size()), cycle);
    return 0;
}
