#pragma once
// UDP sockets on loopback addresses for the socket tests. Loopback's whole 127/8 is
// there, so each stand-in host can have an address of its own.
#include "FileDescriptor.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>

// 127.0.0.<lastOctet>
inline in_addr loopbackAddress(unsigned lastOctet = 1)
{
    in_addr address{};
    address.s_addr = htonl(0x7f000000u | lastOctet);
    return address;
}

// A UDP socket bound to `address` and `port` (0: a free one); a test cannot go on
// without it.
inline FileDescriptor bindLoopbackUdp(in_addr address, std::uint16_t port = 0)
{
    FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    if (!socket.valid()
        || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        qFatal("cannot bind a test socket: %s", std::strerror(errno));
    return socket;
}

inline std::uint16_t boundPort(const FileDescriptor& socket)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}
