// wavstat: figures about a recorded (or generated) WAVE file, for test scripts.
//
//   wavstat [options] FILE.wav
//
//   --from S          start of the span analysed, seconds from the file's start (0)
//   --to S            end of the span (the end of the file)
//   --window-ms MS    length of the analysis windows (10)
//   --sound-db DB     RMS in dBFS at or above which a window counts as sound (-60)
//   --loud-db DB      RMS at or above which a window counts as loud (-30)
//   --no-frequency    skip the frequency analysis (faster)
//   --windows         after the summary, one line per window in the span:
//                     "window START RMS_DB PEAK_DB FREQ_HZ"
//
// The summary is one "name=value" line each, ready for `eval` in a shell; times are in
// seconds from the start of the file, -1 when there is nothing to report:
//
//   rate channels bits duration     the file's format and length
//   from to                         the span analysed (clipped to the file)
//   onset                           start of the first sounding window in the span
//   last_sound                      end of the last sounding window in the span
//   longest_silence                 longest run of quiet windows from onset to `to`
//   longest_silence_at              where that run starts
//   audible loud                    share (0..1) of the windows from onset to `to` that
//                                   sound / are loud
//   level_db level_spread_db        median RMS of the loud windows, and the spread
//                                   between their 5th and 95th percentiles
//   freq_median freq_low freq_high  strongest frequency over the loud windows: median,
//   freq_min freq_max               5th and 95th percentiles, extremes
//
// Exit status: 0 on success, 2 on bad usage or an unreadable file.

#include "SoundAnalysis.h"
#include "WaveFile.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

struct Options {
    std::string path;
    wavstat::Span span;
    wavstat::Thresholds thresholds;
    wavstat::WindowOptions windows;
    bool listWindows = false;
};

[[noreturn]] void usage(const char* message)
{
    std::fprintf(stderr,
                 "wavstat: %s\nusage: wavstat [--from S] [--to S] [--window-ms MS] "
                 "[--sound-db DB] [--loud-db DB] [--no-frequency] [--windows] FILE.wav\n",
                 message);
    std::exit(2);
}

double number(int& i, int argc, char** argv)
{
    if (i + 1 >= argc)
        usage("missing value");
    char* end = nullptr;
    const double value = std::strtod(argv[++i], &end);
    if (end == argv[i] || *end != '\0')
        usage("not a number");
    return value;
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--from")
            o.span.from = number(i, argc, argv);
        else if (arg == "--to")
            o.span.to = number(i, argc, argv);
        else if (arg == "--window-ms")
            o.windows.windowSeconds = number(i, argc, argv) / 1000.0;
        else if (arg == "--sound-db")
            o.thresholds.soundDb = number(i, argc, argv);
        else if (arg == "--loud-db")
            o.thresholds.loudDb = number(i, argc, argv);
        else if (arg == "--no-frequency")
            o.windows.withFrequency = false;
        else if (arg == "--windows")
            o.listWindows = true;
        else if (!arg.empty() && arg[0] == '-')
            usage(("unknown option " + arg).c_str());
        else if (o.path.empty())
            o.path = arg;
        else
            usage("more than one file");
    }
    if (o.path.empty())
        usage("no file");
    if (o.windows.windowSeconds <= 0)
        usage("the window must be longer than zero");
    return o;
}

void put(const char* name, double value)
{
    std::printf("%s=%.4f\n", name, value);
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    wavstat::Wave wave;
    try {
        wave = wavstat::readWave(o.path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wavstat: %s: %s\n", o.path.c_str(), error.what());
        return 2;
    }
    const auto windows = wavstat::cutIntoWindows(wave, o.windows);
    const auto s = wavstat::summarise(windows, o.windows.windowSeconds, o.span, o.thresholds);

    std::printf("rate=%u\nchannels=%u\nbits=%u\n", unsigned(wave.sampleRate),
                unsigned(wave.channels), unsigned(wave.bitsPerSample));
    put("duration", wave.seconds());
    put("from", s.from);
    put("to", s.to);
    put("onset", s.onset);
    put("last_sound", s.lastSound);
    put("longest_silence", s.longestSilence);
    put("longest_silence_at", s.longestSilenceAt);
    put("audible", s.audible);
    put("loud", s.loud);
    put("level_db", s.levelDb);
    put("level_spread_db", s.levelSpreadDb);
    put("freq_median", s.frequencyMedian);
    put("freq_low", s.frequencyLow);
    put("freq_high", s.frequencyHigh);
    put("freq_min", s.frequencyMin);
    put("freq_max", s.frequencyMax);

    if (o.listWindows) {
        for (const auto& w : windows) {
            if (w.start + 1e-9 < s.from || w.start >= s.to)
                continue;
            std::printf("window %.4f %.2f %.2f %.1f\n", w.start, w.rmsDb, w.peakDb, w.frequency);
        }
    }
    return 0;
}
