// libFuzzer target for the datagram decoder. Besides the sanitizers' own checks (the
// input is an exactly sized heap copy, so reading one byte past it is reported), every
// input is checked against an independent model of the alarm layout: a decoder that
// never crashes but splits a field one byte off, drops a NUL or sign-extends a byte
// above 0x7F would otherwise go unnoticed.
#include "AlarmPacket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void violated(const char* what, std::size_t length)
{
    // abort() makes libFuzzer save the input as a crash artifact.
    std::fprintf(stderr, "decoder invariant violated: %s (input length %zu)\n", what, length);
    std::abort();
}

void check(bool holds, const char* what, std::size_t length)
{
    if (!holds)
        violated(what, length);
}

// The model: "PANIC", then up to 32 location bytes, then the message; one character per
// byte, whose code is the byte's value.
bool isAlarm(const std::uint8_t* data, std::size_t size)
{
    return size >= AlarmHeader.size()
           && std::memcmp(data, AlarmHeader.data(), AlarmHeader.size()) == 0;
}

bool sameText(const std::u32string& text, const std::uint8_t* bytes, std::size_t count)
{
    if (text.size() != count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] != static_cast<char32_t>(bytes[i]))
            return false;
    }
    return true;
}

void checkDecode(const std::uint8_t* data, std::size_t size)
{
    const auto packet = DecodePacket(data, size);

    if (!isAlarm(data, size)) {
        check(!packet.has_value(), "input without the PANIC header decoded as an alarm", size);
        return;
    }
    check(packet.has_value(), "input with the PANIC header was not decoded", size);

    const std::size_t header = AlarmHeader.size();
    const std::size_t localSize = std::min(LocalFieldSize, size - header);
    const std::size_t messageSize = size - header - localSize;

    check(packet->Local.size() == localSize, "Local does not hold bytes 5..36 (or up to the end)",
          size);
    check(packet->Mensagem.size() == messageSize, "Mensagem does not hold bytes 37 to the end",
          size);
    check(header + packet->Local.size() + packet->Mensagem.size() == size,
          "header, Local and Mensagem do not add up to the datagram", size);
    check(sameText(packet->Local, data + header, localSize),
          "Local is not one character per byte with the byte's value", size);
    check(sameText(packet->Mensagem, data + header + localSize, messageSize),
          "Mensagem is not one character per byte with the byte's value", size);
    for (char32_t c : packet->Local)
        check(c <= 0xFF, "Local holds a character above U+00FF", size);
    for (char32_t c : packet->Mensagem)
        check(c <= 0xFF, "Mensagem holds a character above U+00FF", size);

    // Pure: the same bytes decode to the same alarm.
    check(DecodePacket(data, size) == packet, "decoding the same bytes twice differs", size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkDecode(data, size);

    // The listener decodes from its 8192-byte receive buffer, where the bytes after the
    // datagram are readable leftovers that AddressSanitizer cannot flag. Decoding a
    // shorter length of the same buffer must match the model for that length, so the
    // length argument, not the buffer, bounds what is read.
    if (size > 0) {
        const std::size_t shorter = size - 1 - data[size - 1] % size;
        checkDecode(data, shorter);
    }
    return 0;
}
