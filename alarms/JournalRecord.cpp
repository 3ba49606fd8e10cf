/*
 * Writes alarms as lines of text and reads them back. A formatted line carries its '\n', while the
 * parsers of single lines expect it already cut off, which ParseJournal does as it walks the file.
 * ParseJournal then replays the records through PendingAlarms, so merging repeats and matching
 * closed alarms follow the same rules as for live ones. Failures come back as an empty optional
 * or, after a good header, as the reason reading stopped.
 */
#include "JournalRecord.h"

#include "AlarmPacket.h"

#include <charconv>
#include <cstdint>
#include <type_traits>

namespace {

// The trailing space belongs to the word, so the number starts right after these 16 characters,
// the 16 counted in MaxJournalHeaderSize.
constexpr std::string_view HeaderWord = "zelvo-pending 1 ";
// Linux's largest possible pid_max.
constexpr pid_t MaxPid = 4194304;
// What the largest datagram has left for the message once the header and the location field are
// taken out.
constexpr std::size_t MaxMensagemSize = MaxDatagramSize - AlarmHeader.size() - LocalFieldSize;
constexpr char Hex[] = "0123456789ABCDEF";

void appendEscaped(std::string& line, const std::u32string& text)
{
    for (const char32_t c : text) {
        // The decoder gives only ISO 8859-1; anything beyond cannot have come from it.
        const unsigned byte = c <= 0xFF ? static_cast<unsigned>(c) : '?';
        // The space has to be escaped because nextField splits at it, and '%' because it starts an
        // escape: "Sala 1%" becomes "Sala%201%25".
        if (byte > 0x20 && byte < 0x7F && byte != '%') {
            line += static_cast<char>(byte);
        } else {
            line += '%';
            // The byte is at most 0xFF, so both halves index within Hex: 0xE7 gives 14 and 7,
            // written "%E7".
            line += Hex[byte >> 4];
            line += Hex[byte & 0xF];
        }
    }
}

std::optional<unsigned> hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Upper case only, as Hex writes them; "%e7" is refused.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

std::optional<std::u32string> unescape(std::string_view field, std::size_t maxSize)
{
    std::u32string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Counts decoded characters, so "%E7" is one. Checked before each further character: a
        // text of exactly maxSize passes, one more is refused.
        if (text.size() == maxSize)
            return std::nullopt;
        const char c = field[i];
        if (c == '%') {
            // Both digits must lie inside the field: "%4" has size 2, and 0 + 2 >= 2 refuses it.
            if (i + 2 >= field.size())
                return std::nullopt;
            const auto high = hexDigit(field[i + 1]);
            const auto low = hexDigit(field[i + 2]);
            if (!high || !low)
                return std::nullopt;
            text += static_cast<char32_t>(*high << 4 | *low);
            // Skips the two digits; the loop's own step skips the '%'.
            i += 2;
        } else if (c > 0x20 && c < 0x7F) {
            text += static_cast<char32_t>(c);
        } else {
            return std::nullopt;
        }
    }
    // An empty field gives an empty text, which is not a failure.
    return text;
}

// Decimal digits only, with a '-' in front where `Number` is signed: what std::to_string
// writes, and nothing else.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text)
{
    Number value{};
    const std::string_view digits =
        std::is_signed_v<Number> && text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for the type sets the error; "12x" parses as 12 but stops before the end,
    // so it is refused too.
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Splits off the text up to the next space; nothing when there is none.
std::optional<std::string_view> nextField(std::string_view& rest)
{
    // Two spaces in a row give an empty field, not a missing one.
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return field;
}

} // namespace

std::string JournalHeader(pid_t owner)
{
    return std::string(HeaderWord) + std::to_string(owner) + '\n';
}

std::optional<pid_t> ParseJournalHeader(std::string_view line)
{
    if (!line.starts_with(HeaderWord))
        return std::nullopt;
    const auto pid = parseNumber<pid_t>(line.substr(HeaderWord.size()));
    if (!pid || *pid < 1 || *pid > MaxPid)
        return std::nullopt;
    return pid;
}

std::string FormatJournalRecord(const JournalRecord& record)
{
    // PendingAlarms::close compares times exactly, so the "+" and "-" lines of one alarm must
    // carry the same number.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        record.alarm.receivedAt.time_since_epoch());
    std::string line = record.kind == JournalRecord::Kind::Added ? "+ " : "- ";
    line += std::to_string(nanoseconds.count());
    line += ' ';
    appendEscaped(line, record.alarm.packet.Local);
    line += ' ';
    appendEscaped(line, record.alarm.packet.Mensagem);
    line += '\n';
    return line;
}

std::optional<JournalRecord> ParseJournalRecord(std::string_view line)
{
    JournalRecord record;
    // A line without a space leaves this empty, which equals neither sign and is refused below.
    const auto kind = nextField(line);
    if (kind == "+")
        record.kind = JournalRecord::Kind::Added;
    else if (kind == "-")
        record.kind = JournalRecord::Kind::Closed;
    else
        return std::nullopt;

    const auto time = nextField(line);
    const auto nanoseconds = time ? parseNumber<std::int64_t>(*time) : std::nullopt;
    const auto local = nextField(line);
    if (!nanoseconds || !local)
        return std::nullopt;
    auto localText = unescape(*local, LocalFieldSize);
    // The message is all that remains of the line; a further space in it fails in unescape.
    auto mensagemText = unescape(line, MaxMensagemSize);
    if (!localText || !mensagemText)
        return std::nullopt;
    record.alarm.packet = {std::move(*localText), std::move(*mensagemText)};
    record.alarm.receivedAt = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(*nanoseconds)));
    return record;
}

std::optional<JournalContents> ParseJournal(std::string_view content)
{
    const std::size_t headerEnd = content.find('\n');
    const auto owner = headerEnd == std::string_view::npos
                           ? std::nullopt
                           : ParseJournalHeader(content.substr(0, headerEnd));
    if (!owner)
        return std::nullopt;
    JournalContents parsed{*owner, {}, {}};
    content.remove_prefix(headerEnd + 1);
    for (int line = 2; !content.empty(); ++line) {
        const std::size_t end = content.find('\n');
        // A last line without its '\n' may be half written and still parse, with a shortened
        // message, so it is not even tried.
        if (end == std::string_view::npos) {
            parsed.stoppedBecause = "line " + std::to_string(line) + " is cut short";
            break;
        }
        const auto record = ParseJournalRecord(content.substr(0, end));
        if (!record) {
            parsed.stoppedBecause = "line " + std::to_string(line) + " is not an alarm";
            break;
        }
        // A closing line whose time no longer matches changes nothing: after "+ 5 A B", "+ 9 A B",
        // "- 5 A B" the alarm received at 9 stays pending.
        if (record->kind == JournalRecord::Kind::Added)
            parsed.alarms.add(record->alarm);
        else
            parsed.alarms.close(record->alarm);
        content.remove_prefix(end + 1);
    }
    return parsed;
}
