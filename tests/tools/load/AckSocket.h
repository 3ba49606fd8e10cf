#pragma once

#include "FileDescriptor.h"

#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sender's socket, bound to port 4000 on every address of its host as a real panic
// button's is: alarms go out from it and acknowledgements come back to it. Its receive
// buffer is made large so that acknowledgements are not lost on this side.
class AckSocket {
public:
    explicit AckSocket(in_addr target);

    // Sends one datagram to the target's port 4000; false when the kernel refused it.
    bool send(std::string_view datagram);
    // Waits until DEADLINE for an acknowledgement from the target; true when one came.
    bool awaitAck(std::chrono::steady_clock::time_point deadline);
    // Reads whatever is queued without waiting; returns how many were acknowledgements.
    int drain();

    int fd() const { return m_socket.get(); }

private:
    // Reads one datagram if any is queued: 1 for an acknowledgement, 0 for anything
    // else, -1 when nothing was queued.
    int readOne(int flags);

    FileDescriptor m_socket;
    sockaddr_in m_target{};
};

// Counts acknowledgements on its own thread while the caller sends.
class AckCounter {
public:
    explicit AckCounter(AckSocket& socket);
    ~AckCounter();
    AckCounter(const AckCounter&) = delete;
    AckCounter& operator=(const AckCounter&) = delete;

    long count() const { return m_count; }
    // Wall-clock time of the latest acknowledgement, or "none".
    std::string lastAt() const;
    // Waits until COUNT acknowledgements came, or none came for QUIET.
    void settle(long expected, std::chrono::milliseconds quiet);

private:
    void run();

    AckSocket& m_socket;
    std::atomic<long> m_count = 0;
    std::atomic<long long> m_lastMicros = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};
