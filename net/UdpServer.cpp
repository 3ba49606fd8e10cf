#include "UdpServer.h"

#include "SocketError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>

namespace {

bool isLoopback(in_addr address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

void enable(int socket, int level, int option)
{
    const int on = 1;
    if (::setsockopt(socket, level, option, &on, sizeof on) != 0)
        throw SocketError::fromErrno(errno);
}

// The errors of recvmsg() that say the socket itself cannot be waited on; any other
// concerns one datagram, or a passing shortage, and the listener goes on.
bool waitingFailsForGood(int error)
{
    return error == EBADF || error == ENOTSOCK || error == EFAULT || error == EINVAL
           || error == EOPNOTSUPP;
}

// Room for the one control message either way: the addresses of a received datagram,
// or the source address of an acknowledgement.
union PacketInfoControl {
    cmsghdr header;
    char space[CMSG_SPACE(sizeof(in_pktinfo))];
};

} // namespace

UdpServer::UdpServer(in_addr bindAddress, std::uint16_t bindPort, std::uint16_t ackPort)
    : m_bindAddress(bindAddress), m_bindPort(bindPort), m_ackPort(ackPort),
      m_takesLoopback(isLoopback(bindAddress))
{
}

UdpServer::~UdpServer()
{
    deactivate();
}

void UdpServer::bind()
{
    if (m_socket.valid())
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

    // Every datagram then comes with the address it was sent to, which is where its
    // acknowledgement must come from.
    enable(socket.get(), IPPROTO_IP, IP_PKTINFO);
    m_socket = std::move(socket);
}

void UdpServer::activate()
{
    if (active())
        return;
    bind();
    m_stopRequested = false;
    m_thread = std::thread(&UdpServer::run, this);
    // Named, so that its own CPU time and wake-ups can be told apart from the others'.
    ::pthread_setname_np(m_thread.native_handle(), ListenerThreadName);

    try {
        enable(m_socket.get(), SOL_SOCKET, SO_BROADCAST);
    } catch (...) {
        deactivate();
        throw;
    }
}

void UdpServer::deactivate()
{
    if (m_thread.joinable()) {
        m_stopRequested = true;
        // The thread waits in recvmsg() alone, with no timeout, so that a datagram costs
        // one wake-up and an idle listener none. Shutting down the socket's receiving side
        // ends that wait at once, and any later one before it starts, whatever address
        // the socket is bound to. Linux does so for an unconnected UDP socket too, although
        // the call then reports ENOTCONN, which is why its result is not looked at.
        ::shutdown(m_socket.get(), SHUT_RD);
        m_thread.join();
    }
    // Closed only once the thread has ended, so it never sees a descriptor reused.
    m_socket.reset();
}

void UdpServer::run()
{
    while (receiveOne()) {
    }
}

bool UdpServer::receiveOne()
{
    Route route;
    iovec data{m_buffer.data(), m_buffer.size()};
    PacketInfoControl control{};
    msghdr message{};
    message.msg_name = &route.peer;
    message.msg_namelen = sizeof route.peer;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = &control;
    message.msg_controllen = sizeof control;
    // MSG_TRUNC makes recvmsg() return the datagram's real length, so one longer than
    // the buffer is recognised and dropped instead of being accepted cut short.
    const ssize_t length = ::recvmsg(m_socket.get(), &message, MSG_TRUNC);
    const int error = errno;
    // Whatever woke the wait, nothing is received or acknowledged once deactivation has
    // begun. A shut-down socket reads as a datagram of no bytes.
    if (m_stopRequested)
        return false;
    if (length < 0) {
        if (!waitingFailsForGood(error))
            return true; // EINTR, or a failed reception: dropped without a trace
        fail(error);
        return false;
    }
    if (length == 0 || static_cast<std::size_t>(length) > m_buffer.size())
        return true;
    if (message.msg_namelen < sizeof route.peer || route.peer.sin_family != AF_INET)
        return true;

    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO)
            continue;
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        // ipi_addr is the destination in the datagram's header; ipi_spec_dst is the local
        // address the kernel would answer from: the same for an alarm sent to one of our
        // addresses, our address towards the sender for a broadcast.
        route.destination = info.ipi_addr;
        route.answerFrom = info.ipi_spec_dst;
        route.known = true;
    }
    if (route.known && isLoopback(route.destination) && !m_takesLoopback)
        return true;
    handleDatagram(m_buffer.data(), static_cast<std::size_t>(length), route);
    return true;
}

void UdpServer::handleDatagram(const unsigned char* bytes, std::size_t length, const Route& route)
{
    auto packet = DecodePacket(bytes, length);
    if (!packet || !m_onPacket)
        return;
    // Kept, then answered: an "ACK" that left before the alarm was kept would promise an
    // alarm that a crash in between loses. Taken and then not answered (the system
    // refuses to send), it is shown all the same: it is kept already, and the sender's
    // next try is a repeat of it.
    try {
        if (!m_onPacket(std::move(*packet)))
            return; // not taken: no answer, and the sender tries again
    } catch (...) {
        // A failed hand-over abandons this datagram; the listener goes on with the next.
        return;
    }
    acknowledge(route);
}

bool UdpServer::acknowledge(const Route& route)
{
    sockaddr_in sender = route.peer;
    sender.sin_port = htons(m_ackPort);
    iovec data{const_cast<char*>(AckPayload.data()), AckPayload.size()};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &data;
    message.msg_iovlen = 1;

    PacketInfoControl control{};
    if (route.known) {
        // Linux takes the source address from ipi_spec_dst (ipi_addr is ignored when
        // sending); no interface is named, so the answer takes the route to the sender.
        message.msg_control = &control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = route.answerFrom;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    const ssize_t sent = ::sendmsg(m_socket.get(), &message, 0);
    return sent == static_cast<ssize_t>(AckPayload.size());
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
