// Writes the alarm siren as a WAVE file: 16-bit PCM, mono, 22,050 samples per second.
//
// The tone glides between 600 Hz and 1.4 kHz 2.8 times a second at a steady level. The
// first tenth of a second is the same tone kept nearly silent, so every restart of the
// siren begins softly, yet the output never carries digital silence while it plays. The
// file is played in a loop: it fades out to zero at its end and starts from zero, so the
// loop point does not click.
//
// Only integer arithmetic and std::sin/std::cos on doubles are used; the output is the
// same on every run.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t SampleRate = 22050;
constexpr std::uint32_t SampleCount = 698554; // 1,397,108 bytes of samples, about 31.7 s
constexpr double CentreHz = 1000.0;
constexpr double DeviationHz = 400.0; // 600 Hz .. 1,400 Hz
constexpr double SweepsPerSecond = 2.8;
constexpr double FullLevel = 0.70;   // -3 dBFS peak: loud, with room against clipping
constexpr double QuietLevel = 0.005; // about -46 dBFS peak during the soft start
constexpr double QuietSeconds = 0.100;
constexpr double RiseSeconds = 0.030; // quiet to full level
constexpr double EdgeSeconds = 0.005; // from zero to the quiet level at the very start
constexpr double TailSeconds = 0.030; // full level down to zero at the very end

// A raised-cosine step from 0 to 1 as x goes from 0 to 1: no corner at either end.
double smoothStep(double x)
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

double envelope(std::uint32_t n)
{
    const double t = double(n) / SampleRate;
    const double end = double(SampleCount) / SampleRate;
    double level = QuietLevel * smoothStep(t / EdgeSeconds)
                   + (FullLevel - QuietLevel) * smoothStep((t - QuietSeconds) / RiseSeconds);
    level *= smoothStep((end - t) / TailSeconds);
    return level;
}

// The phase is the integral of the instantaneous frequency, written in closed form so
// that it stays exact over the whole file instead of accumulating rounding errors.
double phase(std::uint32_t n)
{
    const double t = double(n) / SampleRate;
    const double w = 2.0 * std::numbers::pi * SweepsPerSecond;
    // f(t) = Centre - Deviation * cos(w t): the tone starts at its lowest pitch.
    return 2.0 * std::numbers::pi * (CentreHz * t - DeviationHz * std::sin(w * t) / w);
}

std::vector<std::int16_t> synthesise()
{
    std::vector<std::int16_t> samples(SampleCount);
    for (std::uint32_t n = 0; n < SampleCount; ++n) {
        const double value = envelope(n) * std::sin(phase(n)) * 32767.0;
        samples[n] = static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

void putU16(std::string& out, std::uint16_t v)
{
    out.push_back(char(v & 0xff));
    out.push_back(char(v >> 8));
}

void putU32(std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(char((v >> shift) & 0xff));
}

std::string waveFile(const std::vector<std::int16_t>& samples)
{
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    putU32(out, 36 + dataBytes);
    out += "WAVE";
    out += "fmt ";
    putU32(out, 16);
    putU16(out, 1); // PCM
    putU16(out, 1); // mono
    putU32(out, SampleRate);
    putU32(out, SampleRate * 2); // bytes per second
    putU16(out, 2);              // bytes per frame
    putU16(out, 16);             // bits per sample
    out += "data";
    putU32(out, dataBytes);
    for (std::int16_t s : samples)
        putU16(out, std::uint16_t(s));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const std::string bytes = waveFile(synthesise());
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
