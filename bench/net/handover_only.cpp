// A third baseline for the round trip: the program's own listener (UdpServer, from net/)
// handing every alarm to an idle Qt event loop on the main thread, as the program's
// listener does, where a handler that does nothing takes it. Beside listener-only it
// shows what the hand-over costs; beside zelvo, what the window's work for each alarm
// costs (its own threads', the X server's and the window manager's).
//
//   handover-only ADDRESS            (SIGTERM ends it)
#include "UdpServer.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    in_addr address{};
    if (argc != 2 || ::inet_pton(AF_INET, argv[1], &address) != 1) {
        std::fprintf(stderr, "usage: handover-only IPV4_ADDRESS\n");
        return 2;
    }
    try {
        UdpServer listener(address);
        listener.setPacketHandler([&app](TAlarmPacket packet) {
            QMetaObject::invokeMethod(
                &app, [packet = std::move(packet)] {}, Qt::QueuedConnection);
            return true;
        });
        listener.activate();
        return app.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "handover-only: %s\n", error.what());
        return 1;
    }
}
