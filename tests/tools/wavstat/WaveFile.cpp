/*
 * Decodes integer PCM from a RIFF/WAVE file into samples from -1 up to just below 1, keeping the
 * first channel only. readWave loads the whole file and passes it to parseWave, which walks the
 * chunks, needs the format before the data and returns at the first data chunk. Input it cannot
 * use ends in a std::runtime_error.
 */
#include "WaveFile.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace wavstat {

namespace {

// Little-endian. The step through uint8_t matters where char is signed: a byte of 0x80 or more
// would otherwise fill the upper bits with ones. The caller must make sure that four bytes are
// there.
std::uint32_t u32(std::string_view b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8
           | std::uint32_t(std::uint8_t(b[at + 2])) << 16
           | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

std::uint16_t u16(std::string_view b, std::size_t at)
{
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

// 8-bit samples are unsigned around 128, so 64 gives -0.5; wider ones are signed, so 16384 in 16
// bits gives 0.5. The default means 32 bits, as parseWave rejects other sizes.
double sampleAt(std::string_view data, std::size_t at, unsigned bits)
{
    switch (bits) {
    case 8:
        return (double(std::uint8_t(data[at])) - 128.0) / 128.0;
    case 16:
        return double(std::int16_t(u16(data, at))) / 32768.0;
    default:
        return double(std::int32_t(u32(data, at))) / 2147483648.0;
    }
}

} // namespace

Wave parseWave(std::string_view bytes)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        throw std::runtime_error("not a RIFF/WAVE file");

    Wave wave;
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(at, 4);
        const std::uint32_t size = u32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > bytes.size())
                throw std::runtime_error("short fmt chunk");
            wave.formatTag = u16(bytes, body);
            wave.channels = u16(bytes, body + 2);
            wave.sampleRate = u32(bytes, body + 4);
            wave.byteRate = u32(bytes, body + 8);
            wave.blockAlign = u16(bytes, body + 12);
            wave.bitsPerSample = u16(bytes, body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                throw std::runtime_error("data chunk before fmt chunk");
            if (wave.formatTag != 1)
                throw std::runtime_error("not integer PCM");
            if (wave.bitsPerSample != 8 && wave.bitsPerSample != 16 && wave.bitsPerSample != 32)
                throw std::runtime_error("unsupported sample size");
            // Also rules out a blockAlign of 0, by which the data size is divided below.
            if (wave.channels == 0 || wave.blockAlign != wave.channels * wave.bitsPerSample / 8)
                throw std::runtime_error("inconsistent frame size");
            wave.declaredDataBytes = size;
            std::uint64_t available = bytes.size() - body;
            // A size of 0 or one past the end of the file means everything that is left: 1000
            // declared with 600 present gives 600. declaredDataBytes keeps the header's figure.
            wave.dataBytes = (size == 0 || size > available) ? available : size;
            // The division drops an incomplete last frame, so sampleAt stays within the data.
            const std::size_t frames = std::size_t(wave.dataBytes / wave.blockAlign);
            const std::string_view data = bytes.substr(body);
            wave.samples.resize(frames);
            for (std::size_t i = 0; i < frames; ++i)
                wave.samples[i] = sampleAt(data, i * wave.blockAlign, wave.bitsPerSample);
            return wave;
        }
        // Skips unknown chunks and extra format bytes alike; a chunk of 5 bytes takes up 6.
        at = body + size + (size & 1); // chunks are padded to an even length
    }
    throw std::runtime_error(haveFormat ? "no data chunk" : "no fmt chunk");
}

Wave readWave(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return parseWave(bytes);
}

} // namespace wavstat
