#pragma once

// Reading PCM WAVE files for the sound checks, without Qt.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wavstat {

struct Wave {
    std::uint16_t formatTag = 0; // 1: integer PCM
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t declaredDataBytes = 0; // as written in the data chunk's header
    std::uint64_t dataBytes = 0;         // what the file really holds
    // The first channel, scaled to -1 .. 1.
    std::vector<double> samples;

    double seconds() const { return sampleRate ? double(samples.size()) / sampleRate : 0.0; }
};

// Parses a RIFF/WAVE image: walks the chunks to the "fmt " and "data" chunks, skipping
// any others. A recording whose recorder was killed may declare a data size of zero or
// beyond the end of the file; its data then runs to the end of the file. Throws
// std::runtime_error for anything that is not 8, 16 or 32-bit integer PCM.
Wave parseWave(std::string_view bytes);

// Reads and parses a file; throws std::runtime_error when it cannot.
Wave readWave(const std::string& path);

} // namespace wavstat
