#include "Latin1.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>
#include <memory>
#include <vector>

namespace {

class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : m_handle(::iconv_open(to.c_str(), from.c_str()))
    {
        if (m_handle == reinterpret_cast<iconv_t>(-1))
            throw TextError("cannot convert from the character set " + from + " to " + to);
    }
    ~Converter() { ::iconv_close(m_handle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `text`; on failure returns errno and leaves `consumed` at the
    // offset of the first byte that could not be converted.
    int convert(std::string_view text, std::string& out, std::size_t& consumed)
    {
        // Every ISO 8859-1 character is one byte and no charset spends less than one
        // byte on a character, so the input's length is always enough; UTF-32 needs four.
        std::vector<char> buffer(text.size() * 4 + 4);
        char* in = const_cast<char*>(text.data()); // iconv's prototype, not a write
        std::size_t inLeft = text.size();
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        int error = 0;
        if (::iconv(m_handle, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            error = errno;
        consumed = text.size() - inLeft;
        out.assign(buffer.data(), outPtr);
        return error;
    }

private:
    iconv_t m_handle;
};

std::string codePoint(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// The first character of `rest`, named so that the user can find it in what was typed.
std::string describeFirstCharacter(std::string_view rest, const std::string& charset)
{
    Converter toUtf32("UTF-32LE", charset);
    std::string utf32;
    std::size_t consumed = 0;
    toUtf32.convert(rest, utf32, consumed);
    if (utf32.size() < 4)
        return {};
    const auto byte = [&](int i) {
        return static_cast<char32_t>(static_cast<unsigned char>(utf32[i]));
    };
    return codePoint(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

} // namespace

std::string LocaleCharset()
{
    return ::nl_langinfo(CODESET);
}

std::string ToLatin1(std::string_view text, const std::string& charset)
{
    Converter toLatin1("ISO-8859-1", charset);
    std::string out;
    std::size_t consumed = 0;
    const int error = toLatin1.convert(text, out, consumed);
    if (error == 0)
        return out;

    const std::string where = " at byte " + std::to_string(consumed + 1);
    const std::string character = describeFirstCharacter(text.substr(consumed), charset);
    if (error == EILSEQ && !character.empty())
        throw TextError("the character " + character + where + " has no ISO 8859-1 form");
    throw TextError("the text is not valid " + charset + where
                    + " (the locale's character set; check LANG and LC_ALL)");
}
