#pragma once

// Figures about a recording or a generated sound, cut into short windows.

#include "WaveFile.h"

#include <cstddef>
#include <vector>

namespace wavstat {

struct Window {
    double start = 0;     // seconds from the start of the file
    double rmsDb = -200;  // dBFS of the window's RMS (a full-scale sine is -3 dB)
    double peakDb = -200; // dBFS of the largest sample
    double frequency = 0; // strongest frequency in Hz, 0 when not computed
};

struct WindowOptions {
    double windowSeconds = 0.010;
    bool withFrequency = true;
    // Frequencies are measured on a frame of at least this length centred on the window,
    // so that short windows still resolve a few tens of hertz.
    double frequencyFrameSeconds = 0.020;
};

std::vector<Window> cutIntoWindows(const Wave& wave, const WindowOptions& options);

// The strongest frequency between lowHz and highHz in samples[0..count), by a Hann
// window and a Goertzel scan refined by a parabola through the best three bins.
double dominantFrequency(const double* samples, std::size_t count, double sampleRate,
                         double lowHz = 50, double highHz = 5000, double stepHz = 25);

struct Span {
    double from = 0;
    double to = 1e300; // clipped to the end of the file
};

struct Summary {
    double windowSeconds = 0;
    double from = 0, to = 0;   // the span analysed, clipped to the file
    double onset = -1;         // start of the first window at or above the threshold
    double lastSound = -1;     // end of the last such window
    double longestSilence = 0; // longest run of quiet windows from onset to the span's end
    double longestSilenceAt = -1;
    double audible = 0;         // share of the windows from onset to the span's end that sound
    double loud = 0;            // the same share for the loud threshold
    double levelDb = -200;      // median RMS of the loud windows
    double levelSpreadDb = 0;   // 95th minus 5th percentile of those RMS values
    double frequencyMedian = 0; // over the loud windows
    double frequencyLow = 0;    // 5th percentile
    double frequencyHigh = 0;   // 95th percentile
    double frequencyMin = 0;
    double frequencyMax = 0;
};

struct Thresholds {
    // A window "sounds" at or above this RMS. The default sits far below any sound we
    // play, the siren's soft start included, and far above what the resampler leaves of
    // digital silence.
    double soundDb = -60;
    // A window is "loud" at or above this RMS: the siren at its full level.
    double loudDb = -30;
};

Summary summarise(const std::vector<Window>& windows, double windowSeconds, Span span,
                  Thresholds thresholds);

} // namespace wavstat
