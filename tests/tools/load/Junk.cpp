#include "Junk.h"

#include "AlarmPacket.h"

#include <string_view>

namespace {

// Close to the header, but not it.
constexpr std::string_view WrongHeaders[] = {
    "panic",  "Panic", "PANIX", "PANI", "PAN1C", " PANIC", std::string_view("\0PANIC", 6),
    "XPANIC", "ACK",   "CINAP",
};

constexpr std::size_t LongestJunk = 9000;

} // namespace

std::size_t JunkMaker::lengthUpTo(std::size_t low, std::size_t high)
{
    return std::uniform_int_distribution<std::size_t>(low, high)(m_random);
}

std::string JunkMaker::randomBytes(std::size_t length)
{
    std::string bytes(length, '\0');
    std::uniform_int_distribution<int> byte(0, 255);
    for (char& c : bytes)
        c = static_cast<char>(byte(m_random));
    return bytes;
}

std::string JunkMaker::next(Kind& kind)
{
    kind = static_cast<Kind>(std::uniform_int_distribution<int>(0, KindCount - 1)(m_random));
    const long made = m_made[kind]++;
    std::string datagram;
    switch (kind) {
    case Random:
        datagram = randomBytes(lengthUpTo(0, LongestJunk));
        break;
    case WrongHeader: {
        const std::string_view header = WrongHeaders[made % std::size(WrongHeaders)];
        datagram = std::string(header)
                   + randomBytes(lengthUpTo(header.size(), LongestJunk) - header.size());
        break;
    }
    case Oversize:
        // The right header, one byte or more past what the receiver reads; the first is
        // exactly one byte too long.
        datagram = std::string(AlarmHeader)
                   + randomBytes((made == 0 ? MaxDatagramSize + 1
                                            : lengthUpTo(MaxDatagramSize + 1, LongestJunk))
                                 - AlarmHeader.size());
        break;
    case Short:
        // The header cut short, or a few stray bytes.
        datagram = made % 2 == 0
                       ? std::string(AlarmHeader.substr(0, lengthUpTo(0, AlarmHeader.size() - 1)))
                       : randomBytes(lengthUpTo(0, AlarmHeader.size() - 1));
        break;
    case KindCount:
        break;
    }
    // Random bytes after "PANI" make an alarm one time in 256, anywhere one in 2^40:
    // such a datagram would be a real alarm, not junk.
    if (kind != Oversize && datagram.starts_with(AlarmHeader))
        datagram[AlarmHeader.size() - 1] = 'c';
    return datagram;
}
