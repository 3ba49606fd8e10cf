#pragma once

#include <netinet/in.h>

// The address the listener binds: the first IPv4 address the machine's own host name
// resolves to. Debian-family systems map the host name to 127.0.1.1, which would leave
// the receiver deaf to the network, so a loopback answer is replaced by the first
// non-loopback IPv4 address of an interface that is up, when there is one.
// Throws SocketError when the host name cannot be resolved.
in_addr ListenerAddress();

// The first IPv4 answer for the host name, as the resolver orders it.
in_addr ResolveHostName();
