#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

// Datagrams that are not alarms, from 0 to 9,000 bytes: what a receiver on an open port
// must drop without a word. None of them may be acknowledged.
class JunkMaker {
public:
    enum Kind {
        Random,
        WrongHeader,
        Oversize,
        Short,
        KindCount
    };
    static constexpr std::array<const char*, KindCount> KindNames{"random", "wrong_header",
                                                                  "oversize", "short"};

    explicit JunkMaker(std::uint64_t seed) : m_random(seed) {}

    // The next datagram, of a kind picked at random; KIND says which.
    std::string next(Kind& kind);

private:
    std::string randomBytes(std::size_t length);
    std::size_t lengthUpTo(std::size_t low, std::size_t high);

    std::mt19937_64 m_random;
    std::array<long, KindCount> m_made{};
};
