// The baseline for the acknowledgement benchmarks: the least a receiver can do. A
// blocking recvfrom/sendto loop on ADDRESS port 4000 that answers every datagram the
// receiver would take for an alarm with "ACK" to port 4000 of the sender's address,
// from its own port 4000. No threads, no queue, no window: SIGTERM simply ends it.
//
//   bare-responder ADDRESS
#include "AlarmPacket.h"
#include "FileDescriptor.h"

#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>

int main(int argc, char** argv)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(AlarmPort);
    if (argc != 2 || ::inet_pton(AF_INET, argv[1], &local.sin_addr) != 1) {
        std::fprintf(stderr, "usage: bare-responder IPV4_ADDRESS\n");
        return 2;
    }
    FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()
        || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bare-responder: bind");
        return 1;
    }
    std::array<unsigned char, MaxDatagramSize> buffer{};
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t length = ::recvfrom(socket.get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (length < static_cast<ssize_t>(AlarmHeader.size())
            || static_cast<std::size_t>(length) > buffer.size()
            || std::memcmp(buffer.data(), AlarmHeader.data(), AlarmHeader.size()) != 0)
            continue;
        peer.sin_port = htons(AlarmPort);
        ::sendto(socket.get(), AckPayload.data(), AckPayload.size(), 0,
                 reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    }
}
