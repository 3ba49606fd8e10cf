/*
 * Builds the bytes of one datagram, either as an alarm from a location and a message or directly
 * from hexadecimal text, and reports input it cannot use by throwing DatagramError.
 */
#include "Datagram.h"

#include "AlarmPacket.h"

#include <cctype>

std::string BuildDatagram(std::string_view local, std::string_view message)
{
    // Must come before the padding below: that subtraction is unsigned, and a longer location
    // would wrap it to a huge count.
    if (local.size() > LocalFieldSize)
        throw DatagramError("the location is " + std::to_string(local.size())
                            + " characters long; it must fit in " + std::to_string(LocalFieldSize));

    std::string datagram(AlarmHeader);
    datagram += local;
    datagram.append(LocalFieldSize - local.size(), ' ');
    datagram += message;
    if (datagram.size() > MaxDatagramSize)
        throw DatagramError(
            "the message is " + std::to_string(message.size())
            + " characters long; the receiver ignores one longer than "
            + std::to_string(MaxDatagramSize - AlarmHeader.size() - LocalFieldSize));
    return datagram;
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // tolower is undefined for negative values other than EOF, so a byte above 127 goes through
    // unsigned char first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string BytesFromHex(std::string_view hex)
{
    std::string bytes;
    // The high digit waiting for its partner, or -1 between bytes; a separator is accepted only in
    // the second state.
    int pending = -1;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const char c = hex[i];
        if (c == ' ' || c == ':') {
            if (pending >= 0)
                throw DatagramError("odd number of hexadecimal digits before position "
                                    + std::to_string(i + 1));
            continue;
        }
        const int value = hexValue(c);
        if (value < 0)
            throw DatagramError(std::string("'") + c + "' at position " + std::to_string(i + 1)
                                + " is not a hexadecimal digit");
        if (pending < 0) {
            pending = value;
        } else {
            // For "7a", pending is 7 and value is 10, so 7 << 4 | 10 gives 0x7a.
            bytes += static_cast<char>(pending << 4 | value);
            pending = -1;
        }
    }
    if (pending >= 0)
        throw DatagramError("odd number of hexadecimal digits");
    if (bytes.empty())
        throw DatagramError("no bytes to send");
    return bytes;
}
