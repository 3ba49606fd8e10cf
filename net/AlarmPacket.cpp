/*
 * Splits an alarm datagram by position alone: header, fixed-width Local, and whatever remains as
 * Mensagem.
 */
#include "AlarmPacket.h"

#include <algorithm>
#include <cstring>

namespace {

std::u32string latin1ToText(const unsigned char* first, const unsigned char* last)
{
    return std::u32string(first, last); // each byte widens to the code point of the same value
}

} // namespace

std::optional<TAlarmPacket> DecodePacket(const unsigned char* bytes, std::size_t length)
{
    // The length test comes first, so memcmp never reads past a short datagram.
    if (length < AlarmHeader.size()
        || std::memcmp(bytes, AlarmHeader.data(), AlarmHeader.size()) != 0)
        return std::nullopt;

    const unsigned char* end = bytes + length;
    const unsigned char* localBegin = bytes + AlarmHeader.size();
    // A 20-byte datagram gives 15 bytes to Local and none to Mensagem; 50 bytes give 32 and 13.
    const unsigned char* localEnd =
        localBegin + std::min<std::size_t>(LocalFieldSize, end - localBegin);
    return TAlarmPacket{latin1ToText(localBegin, localEnd), latin1ToText(localEnd, end)};
}
