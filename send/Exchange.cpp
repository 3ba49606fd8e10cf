/*
 * Sends a datagram over UDP and gathers the acknowledgements that come back, resending while there
 * are none. SendAndWait opens and binds one socket, then alternates between sending and collecting
 * until an answer is stored or the tries run out. The census setting changes both ends of this: it
 * enables broadcast and leaves the socket unconnected so that many hosts can answer, while
 * otherwise the socket is connected to the target and its first answer ends the wait. Failures
 * leave as exceptions, whereas silence is an empty result. The address helpers serve these
 * messages and the callers.
 */
#include "Exchange.h"

#include "AlarmPacket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string systemMessage(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Serves both connect and sendto, since either can be refused with EACCES when the target is a
// broadcast address and the socket lacks SO_BROADCAST.
NetworkError sendError(const sockaddr_in& target, int error)
{
    if (error == EACCES)
        return NetworkError("cannot send to " + FormatEndpoint(target)
                            + ": it is a broadcast address, which needs --broadcast");
    return NetworkError(systemMessage("cannot send to " + FormatEndpoint(target), error));
}

FileDescriptor openSocket(const ExchangeSettings& settings)
{
    FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        throw NetworkError(systemMessage("cannot open a UDP socket", errno));

    if (settings.census) {
        const int on = 1;
        if (::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            throw NetworkError(systemMessage("cannot enable broadcast", errno));
    }

    // Binding fixes the source port that receivers see; it comes before connect, which would
    // otherwise pick a port by itself.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = settings.bindAddress;
    local.sin_port = htons(settings.localPort);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Saved at once, because building the message below may change errno.
        const int error = errno;
        if (error == EADDRINUSE)
            throw PortInUseError(
                "UDP port " + std::to_string(settings.localPort) + " of "
                + FormatAddress(local.sin_addr)
                + " is already in use on this machine, most likely by a"
                  " receiver running here, which listens on every address."
                  " Acknowledgements come to that port, so send from another machine");
        throw NetworkError(
            systemMessage("cannot bind UDP port " + std::to_string(settings.localPort), error));
    }
    // Panic buttons often connect their socket to the receiver they call, and such a
    // socket takes only answers from that very address: a drill proves the receiver
    // answers from the address it was called at.
    if (!settings.census
        && ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&settings.target),
                     sizeof settings.target)
               != 0)
        throw sendError(settings.target, errno);
    return socket;
}

void sendOnce(const FileDescriptor& socket, const std::string& datagram, const sockaddr_in& target)
{
    ssize_t sent = ::sendto(socket.get(), datagram.data(), datagram.size(), 0,
                            reinterpret_cast<const sockaddr*>(&target), sizeof target);
    // A connected socket reports a refusal of the previous try (nobody listened yet) on
    // the next call, which clears it: that is no reason to give up this try.
    if (sent < 0 && errno == ECONNREFUSED)
        sent = ::sendto(socket.get(), datagram.data(), datagram.size(), 0,
                        reinterpret_cast<const sockaddr*>(&target), sizeof target);
    // A UDP datagram goes out whole or not at all. A short count sets no errno, so it is reported
    // as EMSGSIZE instead.
    if (sent == static_cast<ssize_t>(datagram.size()))
        return;
    throw sendError(target, sent < 0 ? errno : EMSGSIZE);
}

// Exact match only: a longer datagram that merely starts with the payload is refused. A failed
// read's -1 never equals the size, so memcmp is not reached.
bool isAck(const char* bytes, ssize_t length)
{
    return length == static_cast<ssize_t>(AckPayload.size())
           && std::memcmp(bytes, AckPayload.data(), AckPayload.size()) == 0;
}

// Compares addresses without ports, so one host answering several times, even from different
// ports, is counted once.
bool alreadyCounted(const std::vector<Acknowledgement>& answers, const sockaddr_in& from)
{
    for (const Acknowledgement& answer : answers)
        if (answer.from.sin_addr.s_addr == from.sin_addr.s_addr)
            return true;
    return false;
}

// Waits until `deadline` for acknowledgements to the try sent at `sentAt`. Returns early
// once the one answer that matters has come, unless collecting a census.
void collect(const FileDescriptor& socket, const ExchangeSettings& settings, int attempt,
             Clock::time_point sentAt, Clock::time_point deadline,
             std::vector<Acknowledgement>& answers)
{
    for (;;) {
        // Rounded up so that 0.4 ms left becomes a 1 ms wait; rounding down would give 0 and make
        // the loop spin or stop early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        pollfd waitFor{socket.get(), POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            // A signal interrupted the wait; the next pass works out the remaining time again, so
            // signals cannot extend the deadline.
            if (errno == EINTR)
                continue;
            throw NetworkError(systemMessage("waiting for an answer failed", errno));
        }
        // Timed out: the check at the top of the loop decides whether the deadline has really
        // passed.
        if (ready == 0)
            continue;

        char bytes[MaxDatagramSize];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // poll can report a datagram that the kernel then discards, for example over a bad
        // checksum. MSG_DONTWAIT keeps such a case from blocking beyond the deadline.
        const ssize_t length = ::recvfrom(socket.get(), bytes, sizeof bytes, MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Read right after the datagram, before the checks, so that they do not add to the round
        // trip.
        const Clock::time_point arrived = Clock::now();
        // Errors queued by ICMP messages (a port not listened on yet) and strangers'
        // datagrams are not answers.
        if (length < 0 || !isAck(bytes, length) || from.sin_family != AF_INET)
            continue;
        if (!settings.census && from.sin_addr.s_addr != settings.target.sin_addr.s_addr)
            continue;
        if (alreadyCounted(answers, from))
            continue;
        // An acknowledgement carries nothing that ties it to a particular send, so its time and
        // try number refer to the latest one.
        answers.push_back({from, arrived - sentAt, attempt});
        if (!settings.census)
            return;
    }
}

} // namespace

std::vector<Acknowledgement> SendAndWait(const std::string& datagram,
                                         const ExchangeSettings& settings,
                                         const std::function<void(int attempt)>& onRetry)
{
    // One socket serves all tries, so a late answer to an earlier send can still be received
    // during a later wait.
    const FileDescriptor socket = openSocket(settings);
    std::vector<Acknowledgement> answers;
    // In a census too, a single answer is enough to prevent further sends.
    for (int attempt = 1; attempt <= settings.tries && answers.empty(); ++attempt) {
        if (attempt > 1 && onRetry)
            onRetry(attempt);
        const Clock::time_point sentAt = Clock::now();
        sendOnce(socket, datagram, settings.target);
        collect(socket, settings, attempt, sentAt, sentAt + settings.timeout, answers);
    }
    return answers;
}

std::string FormatAddress(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string FormatEndpoint(const sockaddr_in& address)
{
    return FormatAddress(address.sin_addr) + ":" + std::to_string(ntohs(address.sin_port));
}

in_addr ResolveIPv4(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* answer = nullptr;
    // EAI_SYSTEM means the real cause is in errno; other codes have their own texts from
    // gai_strerror.
    if (const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &answer); code != 0) {
        const std::string reason = code == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(code);
        throw NetworkError("cannot find the IPv4 address of '" + host + "': " + reason);
    }
    // Frees the whole result list on return, after the address has been copied into the return
    // value.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(answer, &::freeaddrinfo);
    return reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr;
}
