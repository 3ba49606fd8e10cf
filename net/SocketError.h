#pragma once

#include <stdexcept>
#include <string>

// A failure of the system's socket layer: "Socket Error # <number>\r\n<description>".
class SocketError : public std::runtime_error {
public:
    SocketError(int number, const std::string& description);

    // For a call that failed with errno set.
    static SocketError fromErrno(int number);

    int number() const { return m_number; }

private:
    int m_number;
};

// The bind failure is reported with one fixed message, whatever the system's reason.
class BindError : public std::runtime_error {
public:
    BindError() : std::runtime_error("Could not bind socket. Address and port are already in use.")
    {
    }
};
