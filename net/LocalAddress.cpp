/*
 * Picks the IPv4 address to listen on: the host name is resolved first, and the interfaces are
 * searched only if that gives loopback. A failed lookup throws, while a failed search just keeps
 * the resolved address.
 */
#include "LocalAddress.h"

#include "SocketError.h"

#include <cerrno>
#include <climits>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netdb.h>
#include <optional>
#include <unistd.h>

namespace {

bool isLoopback(in_addr address)
{
    return (ntohl(address.s_addr) >> 24) == 127;
}

std::optional<in_addr> firstUpNonLoopbackAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    // Frees the list on every return; the address is copied out before that.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface may be listed without an address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if (!isLoopback(address))
            return address;
    }
    return std::nullopt;
}

} // namespace

in_addr ResolveHostName()
{
    // The spare last byte stays zero, so the name is terminated even if gethostname() cuts it
    // short.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        throw SocketError::fromErrno(errno);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from repeating each address per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (const int code = getaddrinfo(name, nullptr, &hints, &answer); code != 0)
        throw SocketError::fromResolver(code);
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(answer, &freeaddrinfo);
    return reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr;
}

in_addr ListenerAddress()
{
    const in_addr resolved = ResolveHostName();
    if (isLoopback(resolved))
        if (const auto external = firstUpNonLoopbackAddress())
            return *external;
    return resolved;
}
