/*
 * Sends alarm datagrams over one UDP socket and recognises the answers to them. The caller can
 * wait for an answer itself with awaitAck, or let an AckCounter poll and drain the socket on its
 * own thread while it sends. Both ways go through readOne, which tells answers from other
 * datagrams. The counter hands its results over through atomics, and its socket must outlive it.
 * While it runs nothing else should read the socket, because a datagram taken by one reader is
 * lost to the other.
 */
#include "AckSocket.h"

#include "AlarmPacket.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace {

std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

long long epochMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

AckSocket::AckSocket(in_addr target) : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    if (!m_socket.valid())
        throw LoadError(errnoText("socket"));
    // As root the limit of net.core.rmem_max does not apply; otherwise take what is allowed.
    const int bytes = 8 << 20;
    if (::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(m_socket.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(AlarmPort);
    if (::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw LoadError(errnoText("bind to port 4000"));
    m_target.sin_family = AF_INET;
    m_target.sin_addr = target;
    m_target.sin_port = htons(AlarmPort);
}

bool AckSocket::send(std::string_view datagram)
{
    const ssize_t sent = ::sendto(m_socket.get(), datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&m_target), sizeof m_target);
    return sent == static_cast<ssize_t>(datagram.size());
}

int AckSocket::readOne(int flags)
{
    std::array<char, 64> bytes{};
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes recvfrom return the datagram's full length even beyond the 64 bytes kept, so
    // the length compared below is the one that was sent.
    const ssize_t length = ::recvfrom(m_socket.get(), bytes.data(), bytes.size(), flags | MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (length < 0) {
        // A receiver that is gone may come back as an ICMP error: no answer, but read.
        // Anything else, including an empty queue, ends the reading.
        return (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) ? 0 : -1;
    }
    // The socket is not connected, so any host can reach it. Both fields are in network byte order
    // on each side and compare without conversion.
    const bool fromTarget =
        from.sin_addr.s_addr == m_target.sin_addr.s_addr && from.sin_port == m_target.sin_port;
    return fromTarget
                   && std::string_view(bytes.data(), static_cast<std::size_t>(length)) == AckPayload
               ? 1
               : 0;
}

bool AckSocket::awaitAck(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // The cast drops fractions, so 0.4 ms left becomes 0; adding 1 keeps poll from spinning
        // through the last millisecond. Past the deadline the timeout is 0 and poll only looks.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waitFor{m_socket.get(), POLLIN, 0};
        const int ready =
            ::poll(&waitFor, 1, static_cast<int>(std::max<long long>(0, left.count() + 1)));
        if (ready < 0 && errno != EINTR)
            throw LoadError(errnoText("poll"));
        // A datagram that is no answer does not end the wait; the loop goes on with the time left.
        if (ready > 0 && readOne(MSG_DONTWAIT) == 1)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

int AckSocket::drain()
{
    int acks = 0;
    for (int read; (read = readOne(MSG_DONTWAIT)) >= 0;)
        acks += read;
    return acks;
}

// The thread starts here, which is sound only because m_thread is declared after the atomics that
// run() uses.
AckCounter::AckCounter(AckSocket& socket) : m_socket(socket), m_thread(&AckCounter::run, this) {}

AckCounter::~AckCounter()
{
    // The flag must be set before the join; run() sees it after at most one 20 ms poll and any
    // drain under way.
    m_stop = true;
    m_thread.join();
}

void AckCounter::run()
{
    while (!m_stop) {
        pollfd waitFor{m_socket.fd(), POLLIN, 0};
        if (::poll(&waitFor, 1, 20) <= 0)
            continue;
        if (const int acks = m_socket.drain(); acks > 0) {
            // The count rises before the time is stored, so another thread may briefly see a new
            // count with the older time.
            m_count += acks;
            m_lastMicros = epochMicros();
        }
    }
}

std::string AckCounter::lastAt() const
{
    // Loaded once, so that seconds and fraction come from the same value: 5000042 gives
    // "5.000042".
    const long long micros = m_lastMicros;
    if (micros == 0)
        return "none";
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", micros / 1000000, micros % 1000000);
    return text;
}

void AckCounter::settle(long expected, std::chrono::milliseconds quiet)
{
    long seen = m_count;
    auto lastChange = std::chrono::steady_clock::now();
    // Each new acknowledgement restarts the quiet period, so the total wait can be much longer
    // than QUIET.
    while (m_count < expected && std::chrono::steady_clock::now() - lastChange < quiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (const long now = m_count; now != seen) {
            seen = now;
            lastChange = std::chrono::steady_clock::now();
        }
    }
}
