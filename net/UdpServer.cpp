#include "UdpServer.h"

#include "SocketError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

namespace {

constexpr int WaitTimeoutMs = 1000;

} // namespace

UdpServer::UdpServer(in_addr bindAddress, std::uint16_t bindPort, std::uint16_t ackPort)
    : m_bindAddress(bindAddress), m_bindPort(bindPort), m_ackPort(ackPort)
{
}

UdpServer::~UdpServer()
{
    deactivate();
}

void UdpServer::activate()
{
    if (active())
        return;

    FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        throw SocketError::fromErrno(errno);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = m_bindAddress;
    local.sin_port = htons(m_bindPort);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw BindError();

    socklen_t localLength = sizeof local;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
        throw SocketError::fromErrno(errno);
    m_boundPort = ntohs(local.sin_port);

    FileDescriptor wakeup(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeup.valid())
        throw SocketError::fromErrno(errno);

    m_socket = std::move(socket);
    m_wakeup = std::move(wakeup);
    m_stopRequested = false;
    m_thread = std::thread(&UdpServer::run, this);

    const int on = 1;
    if (::setsockopt(m_socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        const int error = errno;
        deactivate();
        throw SocketError::fromErrno(error);
    }
}

void UdpServer::deactivate()
{
    if (m_thread.joinable()) {
        m_stopRequested = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeup.get(), &one, sizeof one);
        m_thread.join();
    }
    // Closed only once the thread has ended, so it never sees a descriptor reused.
    m_socket.reset();
    m_wakeup.reset();
}

void UdpServer::run()
{
    pollfd waitFor[2] = {{m_socket.get(), POLLIN, 0}, {m_wakeup.get(), POLLIN, 0}};
    while (!m_stopRequested) {
        const int ready = ::poll(waitFor, 2, WaitTimeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return;
        }
        if (ready == 0 || m_stopRequested)
            continue;
        if (waitFor[0].revents & (POLLIN | POLLERR))
            receiveOne();
    }
}

void UdpServer::receiveOne()
{
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // MSG_TRUNC makes recvfrom() return the datagram's real length, so one longer than
    // the buffer is recognised and dropped instead of being accepted cut short.
    const ssize_t length = ::recvfrom(m_socket.get(), m_buffer.data(), m_buffer.size(),
                                      MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (length <= 0 || static_cast<std::size_t>(length) > m_buffer.size())
        return;
    if (peerLength < sizeof peer || peer.sin_family != AF_INET)
        return;
    handleDatagram(m_buffer.data(), static_cast<std::size_t>(length), peer);
}

void UdpServer::handleDatagram(const unsigned char* bytes, std::size_t length,
                               const sockaddr_in& peer)
{
    auto packet = DecodePacket(bytes, length);
    if (!packet)
        return;

    sockaddr_in sender = peer;
    sender.sin_port = htons(m_ackPort);
    const ssize_t sent = ::sendto(m_socket.get(), AckPayload.data(), AckPayload.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
    // An alarm whose acknowledgement cannot be sent is dropped: the sender will try again.
    if (sent != static_cast<ssize_t>(AckPayload.size()))
        return;

    if (!m_onPacket)
        return;
    try {
        m_onPacket(std::move(*packet));
    } catch (...) {
        // A failed hand-over abandons this datagram; the listener goes on with the next.
    }
}

void UdpServer::fail(int error)
{
    // The socket stays open until deactivate(): closing it here would race with
    // activate(), which may still be setting its options.
    if (!m_onFailure)
        return;
    try {
        m_onFailure(SocketError::fromErrno(error).what());
    } catch (...) {
    }
}
