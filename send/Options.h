#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line that cannot be followed; the message says what to change.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    enum class Action {
        Send,
        Help,
        Version
    };
    Action action = Action::Send;

    std::string host;
    // As typed, in the locale's charset: converted only once the options are known.
    std::string local;
    std::string message;
    std::optional<std::string> rawHex;
    std::optional<std::string> bindAddress;
    double timeoutSeconds = 1.0;
    int tries = 3;
    bool broadcast = false;
};

// Reads the arguments after the program's name. Throws UsageError.
Options ParseOptions(const std::vector<std::string>& arguments);

std::string HelpText();

// Exit codes, also listed by --help.
enum ExitCode : int {
    ExitAcknowledged = 0,
    ExitNoAck = 1,
    ExitUsage = 2,
    ExitNetwork = 3,
};
