/*
 * Carries a termination signal out of signal context over a socket pair: the handler writes one
 * byte, the notifier on the read end wakes the event loop, and readSignal() drains the socket and
 * emits closeRequested(). The write end sits in a file-wide variable because a signal handler is
 * given no object, so one watcher at a time can work.
 */
#include "UnixSignalWatcher.h"

#include "SocketError.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>

namespace {

// Written by the signal handler, which may only make async-signal-safe calls.
volatile sig_atomic_t signalWriteEnd = -1;
constexpr int WatchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject* parent) : QObject(parent)
{
    // Both ends are non-blocking: the handler must not stall on a full socket, nor the draining
    // loop on an empty one.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        throw SocketError::fromErrno(errno);
    m_readEnd.reset(ends[0]);
    signalWriteEnd = ends[1];

    m_notifier = new QSocketNotifier(m_readEnd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readSignal);

    struct sigaction action {};
    action.sa_handler = &UnixSignalWatcher::handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : WatchedSignals)
        if (::sigaction(number, &action, nullptr) != 0)
            throw SocketError::fromErrno(errno);
}

// Default dispositions come back before the write end closes, so a late signal finds no handler
// holding a dead descriptor.
UnixSignalWatcher::~UnixSignalWatcher()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int number : WatchedSignals)
        ::sigaction(number, &action, nullptr);
    const int writeEnd = signalWriteEnd;
    signalWriteEnd = -1;
    if (writeEnd >= 0)
        ::close(writeEnd);
}

void UnixSignalWatcher::handleSignal(int)
{
    // Only write(2) is safe here; the UI thread does the rest when it sees the byte.
    const int savedErrno = errno;
    const char byte = 1;
    if (signalWriteEnd >= 0) {
        [[maybe_unused]] const auto written = ::write(signalWriteEnd, &byte, 1);
    }
    errno = savedErrno;
}

void UnixSignalWatcher::readSignal()
{
    // Two signals before the loop runs leave two bytes, yet give one closeRequested().
    char bytes[64];
    while (::read(m_readEnd.get(), bytes, sizeof bytes) > 0) {
    }
    emit closeRequested();
}
