#pragma once

#include <map>
#include <string>
#include <vector>

// The command line: words, and options with their values.
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> options;

    std::string option(const std::string& name, const std::string& fallback = {}) const
    {
        const auto found = options.find(name);
        return found == options.end() ? fallback : found->second.at(0);
    }
    long number(const std::string& name, long fallback) const
    {
        const auto found = options.find(name);
        return found == options.end() ? fallback : std::stol(found->second.at(0));
    }
};

// The modes of zelvo-load; each prints NAME=VALUE lines and returns the exit code.
int RoundTrips(const Arguments& a);
int Burst(const Arguments& a);
int Junk(const Arguments& a);
int Stats(const Arguments& a);
