#pragma once
// A stand-in for the user's service manager's notification socket: while it lives,
// NOTIFY_SOCKET names a datagram socket of the test's own, from which what the program
// tells the manager (sd_notify) is read, one message at a time.
#include "FileDescriptor.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

class NotifySocket {
public:
    NotifySocket()
        : m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
          m_path(QFile::encodeName(m_dir.filePath(QStringLiteral("notify")))),
          m_hadPrevious(qEnvironmentVariableIsSet("NOTIFY_SOCKET")),
          m_previous(qgetenv("NOTIFY_SOCKET"))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!m_dir.isValid() || !m_socket.valid()
            || std::size_t(m_path.size()) >= sizeof address.sun_path)
            qFatal("cannot make a notification socket: %s", std::strerror(errno));
        std::memcpy(address.sun_path, m_path.constData(), std::size_t(m_path.size()));
        if (::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            qFatal("cannot bind a notification socket: %s", std::strerror(errno));
        qputenv("NOTIFY_SOCKET", m_path);
    }
    ~NotifySocket()
    {
        if (m_hadPrevious)
            qputenv("NOTIFY_SOCKET", m_previous);
        else
            qunsetenv("NOTIFY_SOCKET");
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next message, waited for up to TIMEOUT_MS; empty when none came.
    QByteArray next(int timeoutMs = 5000)
    {
        pollfd ready{m_socket.get(), POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) != 1)
            return {};
        char message[4096];
        const ssize_t length = ::recv(m_socket.get(), message, sizeof message, 0);
        return length > 0 ? QByteArray(message, length) : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    FileDescriptor m_socket;
    QByteArray m_path;
    bool m_hadPrevious;
    QByteArray m_previous;
};
