#pragma once

#include "AlarmPacket.h"
#include "FileDescriptor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <thread>

// The alarm listener: one IPv4 UDP socket and one thread that waits on it. For every
// alarm datagram it passes the decoded packet to the packet handler and, once the handler
// has taken it, sends "ACK" from the bound socket to the sender's address on the
// acknowledgement port: an answer says the alarm is kept. All on the listener thread, one
// datagram at a time in arrival order.
//
// By default the socket is bound to every address of the machine, so an address that
// appears or changes while the program runs is listened on at once, and broadcasts to
// the machine's subnets arrive too. Each acknowledgement leaves from the address its
// alarm was sent to (for a broadcast, the machine's own address on the interface it came
// in on), so a sender that only accepts answers from the address it called gets one.
// Alarms sent to a loopback address are dropped: only alarms from the network count.
class UdpServer {
public:
    // Both run on the listener thread and must not block it. True when the alarm is taken
    // (kept, on its way to the window): only then is it acknowledged.
    using PacketHandler = std::function<bool(TAlarmPacket)>;
    // Called once if waiting on the socket fails for good; the listener has stopped.
    using FailureHandler = std::function<void(const std::string& message)>;

    // The listener thread's name, as the system shows it (at most 15 characters).
    static constexpr const char* ListenerThreadName = "zelvo-listener";

    // Tests bind one loopback address instead of every address; such a listener takes
    // what is sent to that address.
    explicit UdpServer(in_addr bindAddress = {htonl(INADDR_ANY)},
                       std::uint16_t bindPort = AlarmPort, std::uint16_t ackPort = AlarmPort);
    ~UdpServer();

    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    void setPacketHandler(PacketHandler handler) { m_onPacket = std::move(handler); }
    void setFailureHandler(FailureHandler handler) { m_onFailure = std::move(handler); }

    // Binds the socket, without receiving yet: what the program keeps for the next copy
    // is touched only by a copy that listens. Throws BindError when the address and port
    // cannot be bound, SocketError for any other socket failure.
    void bind();
    // Binds the socket where bind() has not, and starts the listener thread. Throws as
    // bind() does.
    void activate();
    // Stops the thread, joins it and closes the socket. Returns within a few
    // milliseconds: the thread's wait for a datagram is ended at once.
    void deactivate();

    bool active() const { return m_thread.joinable(); }
    // The port actually bound (useful when bindPort was 0).
    std::uint16_t boundPort() const { return m_boundPort; }

private:
    // Where one datagram came from and the local address it reached.
    struct Route {
        sockaddr_in peer{};
        in_addr destination{}; // the datagram's destination: ours, or a broadcast
        in_addr answerFrom{};  // our address to answer from
        bool known = false;    // the kernel told us destination and answerFrom
    };

    void run();
    // Waits for the next datagram and handles it; false once the thread is to end.
    bool receiveOne();
    void handleDatagram(const unsigned char* bytes, std::size_t length, const Route& route);
    bool acknowledge(const Route& route);
    void fail(int error);

    in_addr m_bindAddress;
    std::uint16_t m_bindPort;
    std::uint16_t m_ackPort;
    std::uint16_t m_boundPort = 0;
    bool m_takesLoopback;

    PacketHandler m_onPacket;
    FailureHandler m_onFailure;

    FileDescriptor m_socket;
    std::atomic<bool> m_stopRequested = false;
    std::thread m_thread;

    std::array<unsigned char, MaxDatagramSize> m_buffer{};
};
