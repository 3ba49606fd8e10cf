#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Text that cannot go on the wire as it is: a character with no ISO 8859-1 form, or
// bytes that are not valid in the charset they were said to be in.
class TextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The charset of the user's locale; setlocale(LC_ALL, "") must have run first.
std::string LocaleCharset();

// Converts text from `charset` to ISO 8859-1, the receiver's only encoding. Never
// replaces or drops a character: anything that cannot be converted is a TextError.
std::string ToLatin1(std::string_view text, const std::string& charset);
