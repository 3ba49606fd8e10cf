#pragma once

#include <chrono>
#include <cstdio>
#include <string>

using SteadyClock = std::chrono::steady_clock;

// Wall-clock seconds since the epoch, to the microsecond: the scripts compare these with
// `date +%s.%N` and with the X watcher's times, all on the same machine.
inline std::string EpochNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return text;
}

inline double SecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}
