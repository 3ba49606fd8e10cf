// zelvo-send: a drill tool that sends one panic alarm and reports who acknowledged it.
#include "AlarmPacket.h"
#include "Datagram.h"
#include "Exchange.h"
#include "Latin1.h"
#include "Options.h"
#include "Version.h"

#include <clocale>
#include <cstdio>
#include <iostream>

namespace {

constexpr const char* Program = "zelvo-send";

// Returns the code it was given so that a handler can report and exit in one statement. The hint
// about --help is added only for usage errors, where it can assist.
int complain(const std::string& message, int code)
{
    std::cerr << Program << ": " << message << "\n";
    if (code == ExitUsage)
        std::cerr << "Try '" << Program << " --help' for more information.\n";
    return code;
}

// Raw bytes skip the character set conversion and the alarm layout. Otherwise both texts are
// converted first, because BuildDatagram measures and pads in single-byte characters.
std::string buildPayload(const Options& options)
{
    if (options.rawHex)
        return BytesFromHex(*options.rawHex);
    const std::string charset = LocaleCharset();
    std::string local;
    // The converter knows only a byte position, so each text is converted in its own try block to
    // tell the user which of the two is wrong.
    try {
        local = ToLatin1(options.local, charset);
    } catch (const TextError& error) {
        throw TextError(std::string("in the location, ") + error.what());
    }
    std::string message;
    try {
        message = ToLatin1(options.message, charset);
    } catch (const TextError& error) {
        throw TextError(std::string("in the message, ") + error.what());
    }
    return BuildDatagram(local, message);
}

// One decimal place: 1,234,567 ns is 1.234567 ms and prints as "1.2".
std::string milliseconds(std::chrono::steady_clock::duration duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  std::chrono::duration<double, std::milli>(duration).count());
    return text;
}

int run(const Options& options)
{
    // Built before any name lookup or socket work, so text that cannot be sent is reported even
    // when the network is down.
    const std::string payload = buildPayload(options);

    ExchangeSettings settings;
    settings.target.sin_family = AF_INET;
    settings.target.sin_port = htons(AlarmPort);
    settings.target.sin_addr = ResolveIPv4(options.host);
    if (options.bindAddress)
        settings.bindAddress = ResolveIPv4(*options.bindAddress);
    settings.localPort = AlarmPort;
    // The cast truncates, so half a millisecond is added to round to the nearest: 0.0016 s becomes
    // 1.6, then 2.1, then 2 ms.
    settings.timeout =
        std::chrono::milliseconds(static_cast<long>(options.timeoutSeconds * 1000 + 0.5));
    settings.tries = options.tries;
    settings.census = options.broadcast;

    // Progress goes to standard error, leaving only acknowledgements and their count on standard
    // output for scripts to read.
    const auto answers = SendAndWait(payload, settings, [&](int attempt) {
        std::cerr << Program << ": no answer within " << options.timeoutSeconds
                  << " s, sending again (try " << attempt << " of " << options.tries << ")\n";
    });
    for (const Acknowledgement& answer : answers) {
        std::cout << "ACK from " << FormatEndpoint(answer.from) << " in "
                  << milliseconds(answer.roundTrip) << " ms";
        if (answer.attempt > 1)
            std::cout << " (try " << answer.attempt << " of " << options.tries << ")";
        std::cout << "\n";
    }
    if (options.broadcast && !answers.empty())
        std::cout << answers.size() << (answers.size() == 1 ? " receiver" : " receivers")
                  << " acknowledged\n";
    // Pushes out the results before the exit status is decided.
    std::cout.flush();
    if (!answers.empty())
        return ExitAcknowledged;

    std::cerr << Program << ": no acknowledgement from " << FormatAddress(settings.target.sin_addr)
              << " after " << options.tries << (options.tries == 1 ? " try" : " tries") << " of "
              << options.timeoutSeconds << " s\n";
    return ExitNoAck;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before LocaleCharset() is used: a C program starts in the "C" locale, whose
    // character set need not be the user's.
    std::setlocale(LC_ALL, "");
    // The five exception types are siblings under std::runtime_error, so the order of the handlers
    // does not matter; each one only selects the exit code.
    try {
        const Options options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        switch (options.action) {
        case Options::Action::Help:
            std::cout << HelpText();
            return 0;
        case Options::Action::Version:
            std::cout << Program << " " << ZELVO_VERSION << "\n";
            return 0;
        case Options::Action::Send:
            return run(options);
        }
    } catch (const UsageError& error) {
        return complain(error.what(), ExitUsage);
    } catch (const TextError& error) {
        return complain(error.what(), ExitUsage);
    } catch (const DatagramError& error) {
        return complain(error.what(), ExitUsage);
    } catch (const PortInUseError& error) {
        return complain(error.what(), ExitNetwork);
    } catch (const NetworkError& error) {
        return complain(error.what(), ExitNetwork);
    }
    // The switch returns for each Action, so this is reached only by a value outside the
    // enumeration.
    return ExitUsage;
}
