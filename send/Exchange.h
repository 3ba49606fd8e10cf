#pragma once

#include "AlarmPacket.h"
#include "FileDescriptor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <vector>

// The local port is taken, usually by a receiver running on this machine.
class PortInUseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any other failure of the socket layer.
class NetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Acknowledgement {
    sockaddr_in from{};
    std::chrono::steady_clock::duration roundTrip{};
    int attempt = 0;
};

struct ExchangeSettings {
    sockaddr_in target{};
    in_addr bindAddress{htonl(INADDR_ANY)};
    // The port acknowledgements come to: the receiver always answers to the alarm port.
    std::uint16_t localPort = AlarmPort;
    std::chrono::milliseconds timeout{1000};
    int tries = 3;
    // Collect every answer within the timeout instead of only the target's first.
    bool census = false;
};

// Sends `datagram` from the local port and waits for "ACK". Without census only the
// target's answer counts and the first one ends the wait; with census every sender of
// "ACK" counts once. A try is sent again only while nothing has been acknowledged.
// `onRetry` is told each time before a resend. Returns the acknowledgements, in the order
// they came; empty when none came.
std::vector<Acknowledgement> SendAndWait(const std::string& datagram,
                                         const ExchangeSettings& settings,
                                         const std::function<void(int attempt)>& onRetry = {});

// "a.b.c.d"
std::string FormatAddress(in_addr address);
// "a.b.c.d:port"
std::string FormatEndpoint(const sockaddr_in& address);

// The first IPv4 address of `host`, a name or dotted quad. Throws NetworkError.
in_addr ResolveIPv4(const std::string& host);
