/*
 * Builds the exception text from an errno value: a numbered first line, then the system's
 * description as a sentence.
 */
#include "SocketError.h"

#include <cerrno>
#include <cstring>

namespace {

std::string formatMessage(int number, const std::string& description)
{
    return "Socket Error # " + std::to_string(number) + "\r\n" + description;
}

std::string sentence(const char* text)
{
    // An unknown number has no description (null), so the message ends after the line break. For
    // 13 it reads "Permission denied."
    if (!text || !*text)
        return {};
    std::string s(text);
    if (s.back() != '.')
        s += '.';
    return s;
}

} // namespace

SocketError::SocketError(int number, const std::string& description)
    : std::runtime_error(formatMessage(number, description)), m_number(number)
{
}

SocketError SocketError::fromErrno(int number)
{
    // strerrordesc_np() is always English, whatever locale the GUI toolkit has set.
    return SocketError(number, sentence(strerrordesc_np(number)));
}
