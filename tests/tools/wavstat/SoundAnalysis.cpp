/*
 * Measures level and frequency in short windows of a recording and condenses them into one summary
 * of a time span. cutIntoWindows computes RMS and peak for each window and asks dominantFrequency
 * about a frame around it. summarise then works from the windows alone, without the samples. It
 * needs the window length they were cut with, because it derives end times and silence lengths
 * from it.
 */
#include "SoundAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wavstat {

namespace {

// The floor avoids the logarithm of zero and joins the curve without a step, since 1e-10 is
// exactly -200 dB. Half of full scale gives about -6 dB.
double toDb(double amplitude)
{
    return amplitude > 1e-10 ? 20.0 * std::log10(amplitude) : -200.0;
}

// Goertzel's recurrence gives the squared magnitude of the spectrum at one frequency, which need
// not be a multiple of rate / n. It is not divided by n, so only results for equally long inputs
// compare.
double goertzelPower(const double* x, std::size_t n, double frequency, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// P is a fraction from 0 to 1, and the nearest index is taken without interpolation: for 20 values
// 0.95 gives 18.05, so index 18, the second largest. An empty list gives 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at =
        std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

} // namespace

double dominantFrequency(const double* samples, std::size_t count, double sampleRate, double lowHz,
                         double highHz, double stepHz)
{
    if (count < 8)
        return 0;
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Fades the frame to zero at both ends; hard edges would spread a tone's power over
        // distant frequencies.
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(count - 1));
        x[i] = samples[i] * hann;
    }
    std::vector<double> power;
    for (double f = lowHz; f <= highHz; f += stepHz)
        power.push_back(goertzelPower(x.data(), count, f, sampleRate));
    const auto best = std::size_t(std::max_element(power.begin(), power.end()) - power.begin());
    double offset = 0;
    // Puts a parabola through the peak and its neighbours. Powers 6, 10, 8 give a denominator of
    // -6 and an offset of 1/6, about 4 Hz upwards at a 25 Hz step. A peak at the edge of the range
    // has only one neighbour and stays unrefined.
    if (best > 0 && best + 1 < power.size()) {
        const double a = power[best - 1], b = power[best], c = power[best + 1];
        const double denominator = a - 2 * b + c;
        if (denominator < 0)
            offset = std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
    }
    return lowHz + (double(best) + offset) * stepHz;
}

std::vector<Window> cutIntoWindows(const Wave& wave, const WindowOptions& options)
{
    std::vector<Window> windows;
    const double rate = wave.sampleRate;
    // At 48000 Hz a 10 ms window is 480 samples. The minimum of 1 keeps the loop below advancing.
    const auto length =
        std::max<std::size_t>(1, std::size_t(std::lround(options.windowSeconds * rate)));
    const auto frame =
        std::max(length, std::size_t(std::lround(options.frequencyFrameSeconds * rate)));
    const std::size_t total = wave.samples.size();
    // A remainder shorter than one window is left out.
    for (std::size_t begin = 0; begin + length <= total; begin += length) {
        Window w;
        w.start = double(begin) / rate;
        double sum = 0, peak = 0;
        for (std::size_t i = begin; i < begin + length; ++i) {
            sum += wave.samples[i] * wave.samples[i];
            peak = std::max(peak, std::abs(wave.samples[i]));
        }
        w.rmsDb = toDb(std::sqrt(sum / double(length)));
        w.peakDb = toDb(peak);
        // Near silence has no meaningful peak; the frequency stays 0, and summarise leaves such
        // windows out of its frequency figures.
        if (options.withFrequency && w.rmsDb > -90) {
            const std::size_t centre = begin + length / 2;
            // Near either end the frame is shifted rather than shortened: with 480-sample windows
            // and a 960-sample frame the first window, centred on 240, uses samples 0 to 959. Only
            // a file shorter than the frame shortens it. The comparison keeps the unsigned
            // subtraction from wrapping.
            std::size_t first = centre > frame / 2 ? centre - frame / 2 : 0;
            first = std::min(first, total - std::min(total, frame));
            const std::size_t count = std::min(frame, total - first);
            w.frequency = dominantFrequency(wave.samples.data() + first, count, rate);
        }
        windows.push_back(w);
    }
    return windows;
}

Summary summarise(const std::vector<Window>& windows, double windowSeconds, Span span,
                  Thresholds thresholds)
{
    Summary s;
    s.windowSeconds = windowSeconds;
    const double fileEnd = windows.empty() ? 0 : windows.back().start + windowSeconds;
    s.from = std::clamp(span.from, 0.0, fileEnd);
    // Clamping from s.from upwards turns a reversed span into an empty one.
    s.to = std::clamp(span.to, s.from, fileEnd);

    // Windows whose start lies within the span; a small tolerance keeps a span given in
    // rounded seconds from losing a window to floating-point noise.
    const double eps = windowSeconds * 1e-6;
    std::size_t first = 0, last = 0; // [first, last)
    while (first < windows.size() && windows[first].start < s.from - eps)
        ++first;
    last = first;
    while (last < windows.size() && windows[last].start < s.to - eps)
        ++last;

    std::size_t onset = last;
    for (std::size_t i = first; i < last; ++i) {
        if (windows[i].rmsDb >= thresholds.soundDb) {
            onset = i;
            break;
        }
    }
    // Nothing sounded, or the span is empty: onset and lastSound stay -1 and the other results
    // keep their defaults.
    if (onset == last)
        return s;
    s.onset = windows[onset].start;

    std::size_t sounding = 0, loudCount = 0, run = 0, longestRun = 0, longestRunEnd = 0;
    std::vector<double> loudLevels, loudFrequencies;
    for (std::size_t i = onset; i < last; ++i) {
        const Window& w = windows[i];
        if (w.rmsDb >= thresholds.soundDb) {
            ++sounding;
            s.lastSound = w.start + windowSeconds;
            // Only a strictly longer run replaces the longest, so the first of equal ones is kept.
            // With quiet windows 11 to 13 the run is 3 and its end 14, which leads back to start
            // index 11.
            run = 0;
        } else if (++run > longestRun) {
            longestRun = run;
            longestRunEnd = i + 1;
        }
        if (w.rmsDb >= thresholds.loudDb) {
            ++loudCount;
            loudLevels.push_back(w.rmsDb);
            if (w.frequency > 0)
                loudFrequencies.push_back(w.frequency);
        }
    }
    // At least 1, because onset lies before last.
    const double counted = double(last - onset);
    s.audible = double(sounding) / counted;
    s.loud = double(loudCount) / counted;
    s.longestSilence = double(longestRun) * windowSeconds;
    if (longestRun > 0)
        s.longestSilenceAt = windows[longestRunEnd - longestRun].start;
    s.levelDb = percentile(loudLevels, 0.5);
    // Leaving out the outer 5 percent on each side keeps a few odd windows from setting the
    // spread.
    s.levelSpreadDb = percentile(loudLevels, 0.95) - percentile(loudLevels, 0.05);
    s.frequencyMedian = percentile(loudFrequencies, 0.5);
    s.frequencyLow = percentile(loudFrequencies, 0.05);
    s.frequencyHigh = percentile(loudFrequencies, 0.95);
    // On an empty list min_element returns the end, which must not be dereferenced.
    if (!loudFrequencies.empty()) {
        s.frequencyMin = *std::min_element(loudFrequencies.begin(), loudFrequencies.end());
        s.frequencyMax = *std::max_element(loudFrequencies.begin(), loudFrequencies.end());
    }
    return s;
}

} // namespace wavstat
