#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// A datagram the receiver would not read as the user meant it.
class DatagramError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The alarm exactly as the receiver decodes it: the header, the location padded with
// spaces to its fixed field, then the message. Both texts are ISO 8859-1 bytes.
// A location longer than its field, or a datagram longer than the receiver reads, is
// refused rather than cut: a drill must show what a real alarm would.
std::string BuildDatagram(std::string_view local, std::string_view message);

// Bytes from hexadecimal digits; spaces and colons between byte pairs are allowed so
// that dumps can be pasted.
std::string BytesFromHex(std::string_view hex);
