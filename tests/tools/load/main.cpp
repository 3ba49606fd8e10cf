// zelvo-load: the sender's side of the network benchmarks and fault drills. Run it in a
// host of its own (a network namespace): it takes port 4000 there, as a panic button
// does, and every acknowledgement comes back to it. Results are printed as NAME=VALUE
// lines for the scripts.
#include "AckSocket.h"
#include "Modes.h"
#include "Storm.h"

#include <iostream>
#include <map>
#include <string>
#include <utility>

namespace {

// Printed by main for an unknown mode or too few words. The options named here must also stand in
// parse's table, or they are taken for plain words.
const char* const Usage =
    "usage: zelvo-load rtt TARGET COUNT SAMPLES_FILE\n"
    "                      [--timeout-ms N] [--local TEXT] [--every-us N]\n"
    "       zelvo-load burst TARGET COUNT RATE\n"
    "                      [--local TEXT] [--message TEXT] [--last-message TEXT] [--quiet-ms N]\n"
    "       zelvo-load junk TARGET COUNT RATE\n"
    "                      [--seed N] [--then-alarm LOCAL MESSAGE --wait-for FILE]\n"
    "       zelvo-load stats SAMPLES_FILE...\n"
    "       zelvo-load storm TARGET ROUND LARGEST --kill PID [--kill-after-us N]\n"
    "                      [--seed N] [--timeout-ms N] [--grace-ms N]\n"
    "       zelvo-load storm TARGET ROUND LARGEST --resend INDEX [--seed N] [--timeout-ms N]\n"
    "RATE is datagrams per second, 0 for as fast as they go. rtt sends each alarm once the\n"
    "last is answered, or --every-us after the last was sent if that is later, and appends\n"
    "one round trip in microseconds per line to SAMPLES_FILE; stats prints percentiles of\n"
    "such files. storm sends distinct alarms of round ROUND back to back, up to LARGEST,\n"
    "with SIGKILL to PID --kill-after-us from its start, and stops at the first left\n"
    "unanswered (see Storm.h); --resend sends one of them again.\n";

// Options are picked out by exact name wherever they stand, so the plain words keep their order
// and the mode is the first of them.
Arguments parse(int argc, char** argv)
{
    // How many values each option takes.
    const std::map<std::string, int> known{
        {"--timeout-ms", 1}, {"--local", 1}, {"--message", 1},       {"--last-message", 1},
        {"--quiet-ms", 1},   {"--seed", 1},  {"--then-alarm", 2},    {"--wait-for", 1},
        {"--every-us", 1},   {"--kill", 1},  {"--kill-after-us", 1}, {"--grace-ms", 1},
        {"--resend", 1}};
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const auto option = known.find(word);
        if (option == known.end()) {
            arguments.positional.push_back(word);
            continue;
        }
        // The last value would be at i + count, which must be below argc: "--then-alarm" as the
        // second to last word has one value after it and is refused.
        if (i + option->second >= argc)
            throw LoadError(word + " needs " + std::to_string(option->second) + " value(s)");
        // A repeated option adds its values to the same list, and Arguments::option reads the
        // first, so the earliest one given wins.
        auto& values = arguments.options[word];
        // Moves the outer loop's index past the values, so they are not read as words or options
        // themselves, even when they look like one.
        for (int k = 0; k < option->second; ++k)
            values.emplace_back(argv[++i]);
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Arguments arguments = parse(argc, argv);
        const std::string mode = arguments.positional.empty() ? "" : arguments.positional[0];
        // Each mode with the fewest plain words it needs, its own name included. Storm reads
        // positional.at(3), hence 4; LARGEST must therefore be given with --resend as well.
        const std::map<std::string, std::pair<std::size_t, int (*)(const Arguments&)>> modes{
            {"rtt", {4, RoundTrips}},
            {"burst", {4, Burst}},
            {"junk", {4, Junk}},
            {"stats", {2, Stats}},
            {"storm", {4, Storm}}};
        const auto found = modes.find(mode);
        // No words at all leaves the mode empty, which is not in the table and so ends here too.
        // Bad usage exits with 2, a failure while parsing or running with 1.
        if (found == modes.end() || arguments.positional.size() < found->second.first) {
            std::cerr << Usage;
            return 2;
        }
        return found->second.second(arguments);
    } catch (const std::exception& error) {
        // Reached by LoadError and also by std::stol when a number cannot be read. Catching here
        // lets destructors run first, so a KillTimer already started is waited for.
        std::cerr << "zelvo-load: " << error.what() << "\n";
        return 1;
    }
}
