// A second baseline for the round trip: the program's own listener (UdpServer, from
// net/) on ADDRESS port 4000 with a packet handler that does nothing, so no window and
// no UI thread. Beside bare-responder it shows what the listener's design costs; beside
// zelvo, what the hand-over to the UI thread and the window's work cost the listener.
//
//   listener-only ADDRESS            (ends on SIGTERM or SIGINT)
#include "UdpServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    in_addr address{};
    if (argc != 2 || ::inet_pton(AF_INET, argv[1], &address) != 1) {
        std::fprintf(stderr, "usage: listener-only IPV4_ADDRESS\n");
        return 2;
    }
    // Blocked before the listener's thread starts, so that only sigwait() takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        UdpServer listener(address);
        listener.setPacketHandler([](TAlarmPacket) { return true; });
        listener.activate();
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "listener-only: %s\n", error.what());
        return 1;
    }
    return 0;
}
