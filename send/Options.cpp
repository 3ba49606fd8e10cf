/*
 * Turns the command line into an Options value, throwing UsageError at the first thing it cannot
 * follow. ParseOptions walks the arguments once: short letters are translated to long names, and
 * the long name selects a table entry that says whether a value is needed and how to store it.
 * Whatever is not an option is gathered separately and becomes the host and message after the
 * loop. Rules that involve several arguments are checked last, and only when something is to be
 * sent.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

// Long enough for any drill over a slow link, short enough to catch a typing slip.
constexpr double MaxTimeoutSeconds = 3600;
constexpr int MaxTries = 1000;

double parseTimeout(const std::string& text)
{
    // strtod sets errno on overflow or underflow but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Empty text needs its own test because end then points at the terminator, just as after a
    // complete number. isfinite refuses "nan" and "inf", which strtod accepts.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0
        || value > MaxTimeoutSeconds)
        throw UsageError("--timeout wants a number of seconds above 0 and at most 3600, not '"
                         + text + "'");
    return value;
}

int parseTries(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The range is checked while the value is still a long, so the narrowing to int below cannot
    // change it.
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > MaxTries)
        throw UsageError("--tries wants a whole number from 1 to 1000, not '" + text + "'");
    return static_cast<int>(value);
}

// One option's behaviour; apply receives an empty string when takesValue is false.
struct OptionSpec {
    bool takesValue;
    std::function<void(Options&, const std::string&)> apply;
};

// Keyed by long name only. A new option needs an entry here, and one in shortNames() if it is to
// have a letter; --raw-hex has none.
const std::map<std::string, OptionSpec>& optionTable()
{
    static const std::map<std::string, OptionSpec> table = {
        {"--local", {true, [](Options& o, const std::string& v) { o.local = v; }}},
        {"--timeout",
         {true, [](Options& o, const std::string& v) { o.timeoutSeconds = parseTimeout(v); }}},
        {"--tries", {true, [](Options& o, const std::string& v) { o.tries = parseTries(v); }}},
        {"--bind", {true, [](Options& o, const std::string& v) { o.bindAddress = v; }}},
        {"--broadcast", {false, [](Options& o, const std::string&) { o.broadcast = true; }}},
        {"--raw-hex", {true, [](Options& o, const std::string& v) { o.rawHex = v; }}},
        {"--help",
         {false, [](Options& o, const std::string&) { o.action = Options::Action::Help; }}},
        {"--version",
         {false, [](Options& o, const std::string&) { o.action = Options::Action::Version; }}},
    };
    return table;
}

// Each letter leads to a long name that must exist in optionTable(), so both spellings share one
// behaviour and the same error texts.
const std::map<char, std::string>& shortNames()
{
    static const std::map<char, std::string> names = {
        {'l', "--local"},     {'t', "--timeout"}, {'n', "--tries"},   {'b', "--bind"},
        {'B', "--broadcast"}, {'h', "--help"},    {'V', "--version"},
    };
    return names;
}

} // namespace

Options ParseOptions(const std::vector<std::string>& given)
{
    Options options;
    // A copy, because a cluster of short flags such as "-Bn2" is split in place.
    std::vector<std::string> arguments = given;
    std::vector<std::string> positional;
    bool localGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string argument = arguments[i]; // a copy: the vector may grow below
        if (argument == "--") {
            // Everything after "--" is taken literally, which lets a message begin with '-'.
            positional.insert(positional.end(), arguments.begin() + static_cast<long>(i) + 1,
                              arguments.end());
            break;
        }
        // A lone "-" or anything not starting with '-' is a host or a message.
        if (argument.size() < 2 || argument[0] != '-') {
            positional.push_back(argument);
            continue;
        }

        // "-n2", "--tries=2" and "--tries 2" all end as name "--tries" with value "2"; the first
        // two fill inlineValue here, the last takes it from the next argument further down.
        std::string name = argument;
        std::optional<std::string> inlineValue;
        if (argument[1] != '-') {
            const auto shortName = shortNames().find(argument[1]);
            if (shortName == shortNames().end())
                throw UsageError("unknown option '" + argument.substr(0, 2) + "'");
            name = shortName->second;
            if (argument.size() > 2)
                inlineValue = argument.substr(2);
        } else if (const auto equals = argument.find('='); equals != std::string::npos) {
            // Split at the first '=', so a value may itself contain more of them: "--local=a=b"
            // gives "a=b".
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }

        const auto option = optionTable().find(name);
        if (option == optionTable().end())
            throw UsageError("unknown option '" + name + "'");
        if (!option->second.takesValue) {
            // For "-Bn2" the flag is -B and inlineValue is "n2". Inserting "-n2" right after the
            // current argument makes the next pass read it as --tries 2, before any later
            // argument.
            if (inlineValue && argument[1] != '-') {
                arguments.insert(arguments.begin() + static_cast<long>(i) + 1, "-" + *inlineValue);
                inlineValue.reset();
            }
            // Only the long form reaches this with a value, as in "--help=x"; a short flag's
            // remainder was moved out above.
            if (inlineValue)
                throw UsageError(name + " takes no value");
            option->second.apply(options, {});
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= arguments.size())
                throw UsageError(name + " needs a value");
            // The next argument is taken whatever it looks like, so "-l -x" sets the location to
            // "-x". Advancing i keeps it from being read again as an option.
            inlineValue = arguments[++i];
        }
        // Remembered separately because an explicit empty location leaves options.local the same
        // as its default.
        localGiven = localGiven || name == "--local";
        // A repeated option overwrites the earlier value, so the last one wins.
        option->second.apply(options, *inlineValue);
    }

    // Help and version need no host, so the checks below are skipped; errors found inside the loop
    // have already been thrown.
    if (options.action != Options::Action::Send)
        return options;
    if (positional.empty())
        throw UsageError("no HOST given");
    if (positional.size() > 2)
        throw UsageError("too many arguments: put the message in quotes");
    options.host = positional[0];
    if (positional.size() == 2)
        options.message = positional[1];
    // Raw bytes replace the entire datagram, so a location or message given with them would be
    // silently lost.
    if (options.rawHex && (localGiven || positional.size() == 2))
        throw UsageError("--raw-hex sends its bytes as they are: leave out --local and MESSAGE");
    return options;
}

// The defaults, limits and exit codes in this text are written by hand; change them together with
// Options, the parsers above and ExitCode.
std::string HelpText()
{
    return R"(Usage: zelvo-send [OPTION]... HOST [MESSAGE]
Sends a panic alarm to the Zelvo receiver on HOST, as a drill, and waits for its
acknowledgement ("ACK").

The receiver answers to UDP port 4000 of the sender's address, from the address
it was sent to, so zelvo-send sends from port 4000 itself and takes only the
answer of HOST: it cannot run on a machine where a receiver is running.

  -l, --local TEXT       the location shown in the alarm, at most 32 characters
                         (default: empty)
  -t, --timeout SECONDS  how long to wait for an acknowledgement after each
                         send; fractions allowed (default: 1)
  -n, --tries N          how many times to send while no acknowledgement comes
                         (default: 3)
  -b, --bind ADDRESS     the local IPv4 address to send from (default: any)
  -B, --broadcast        HOST is a broadcast address: list every receiver that
                         acknowledges within the timeout, once each, with the
                         address it answered from
      --raw-hex HEX      send these bytes instead of an alarm, e.g. to check
                         what the receiver ignores ("70616e6963" is "panic")
  -h, --help             show this help and exit
  -V, --version          show the version and exit

MESSAGE and the location are read in the locale's character set and sent in
ISO 8859-1, the receiver's encoding. A character that ISO 8859-1 lacks is an
error, never replaced.

Each acknowledgement is printed as "ACK from ADDRESS:PORT in TIME ms".

Exit status:
  0  acknowledged (with --broadcast: by at least one receiver)
  1  no acknowledgement after all tries
  2  bad command line, or text that cannot be sent as it is
  3  network failure: port 4000 already in use here, HOST unknown, or the
     datagram could not be sent
)";
}
