// zelvo-xwatch: watches one window of the program under test and reports, as NAME=VALUE
// lines, what a person would notice and when:
//   --box X,Y,W,H   a rectangle of the client area, e.g. the message label: the wall-clock
//                   time it first showed text (dark pixels) or went blank (--until);
//   --spot X,Y      one pixel of the blinking background: each change red <-> yellow;
//   --ping-ms N     a _NET_WM_PING every N ms, one at a time: the program's event loop
//                   must answer it, so late answers mean a busy or stuck UI thread.
// It stops at --until's moment, or after --duration seconds.
//
//   zelvo-xwatch WINDOW [--box X,Y,W,H [--until dark|blank]] [--spot X,Y] [--ping-ms N]
//                [--duration S] [--period-ms N]
#include "XWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A pixel of text: black on red or yellow, both of which are full red.
bool dark(const Rgb& pixel)
{
    return pixel.r < 100;
}

// Text in the box: a few dozen dark pixels or more; blank: none.
constexpr double TextShare = 0.003;

std::vector<int> numbers(const std::string& text)
{
    std::vector<int> values;
    std::stringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');)
        values.push_back(std::stoi(item));
    return values;
}

std::string epochNow()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return text;
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Options {
    xcb_window_t window = 0;
    std::vector<int> box, spot;
    std::string until;
    int pingMs = 0;
    double duration = 30;
    int periodMs = 10;
};

Options parse(int argc, char** argv)
{
    if (argc < 2)
        throw std::invalid_argument("no window");
    Options o;
    o.window = static_cast<xcb_window_t>(std::stoul(argv[1], nullptr, 0));
    std::map<std::string, std::string> values;
    for (int i = 2; i + 1 < argc; i += 2)
        values[argv[i]] = argv[i + 1];
    if (values.count("--box"))
        o.box = numbers(values["--box"]);
    if (values.count("--spot"))
        o.spot = numbers(values["--spot"]);
    o.until = values.count("--until") ? values["--until"] : "";
    o.pingMs = values.count("--ping-ms") ? std::stoi(values["--ping-ms"]) : 0;
    o.duration = values.count("--duration") ? std::stod(values["--duration"]) : 30;
    o.periodMs = values.count("--period-ms") ? std::stoi(values["--period-ms"]) : 10;
    if ((!o.box.empty() && o.box.size() != 4) || (!o.spot.empty() && o.spot.size() != 2)
        || (!o.until.empty() && (o.box.empty() || (o.until != "dark" && o.until != "blank"))))
        throw std::invalid_argument("bad --box, --spot or --until");
    return o;
}

// The answers to pings: their latencies, and the longest wait for one.
struct PingLog {
    std::uint32_t sent = 0;
    Clock::time_point sentAt;
    bool waiting = false;
    std::vector<double> latencies;

    void collect(XWindow& window)
    {
        for (std::uint32_t serial : window.pongs())
            if (waiting && serial == sent) {
                latencies.push_back(msBetween(sentAt, Clock::now()));
                waiting = false;
            }
    }
    void maybeSend(XWindow& window, int periodMs, Clock::time_point now)
    {
        if (!waiting && periodMs > 0 && (sent == 0 || msBetween(sentAt, now) >= periodMs)) {
            sentAt = now;
            window.ping(++sent);
            waiting = true;
        }
    }
};

int run(const Options& o)
{
    XWindow window(o.window);
    const auto start = Clock::now();
    PingLog pings;
    std::string textAt = "none", colour;
    std::vector<Clock::time_point> changes;
    long grabs = 0, failedGrabs = 0;
    double grabMs = 0;
    Clock::time_point now;
    // The caller may wait for this line before it sends anything.
    std::printf("started_at=%s\n", epochNow().c_str());
    std::fflush(stdout);
    while ((now = Clock::now()) - start < std::chrono::duration<double>(o.duration)) {
        pings.maybeSend(window, o.pingMs, now);
        if (!o.spot.empty()) {
            if (const auto pixel = window.grab(o.spot[0], o.spot[1], 1, 1)) {
                const Rgb p = pixel->front();
                const std::string seen = p.r > 200 && p.g < 60    ? "red"
                                         : p.r > 200 && p.g > 200 ? "yellow"
                                                                  : "";
                if (!seen.empty() && seen != colour) {
                    if (!colour.empty())
                        changes.push_back(now);
                    colour = seen;
                }
            }
        }
        if (!o.box.empty()) {
            const auto before = Clock::now();
            const auto pixels = window.grab(o.box[0], o.box[1], o.box[2], o.box[3]);
            grabMs += msBetween(before, Clock::now());
            ++grabs;
            if (!pixels) {
                ++failedGrabs;
            } else if (!o.until.empty()) {
                const auto count = std::count_if(pixels->begin(), pixels->end(), dark);
                const double share =
                    static_cast<double>(count) / static_cast<double>(pixels->size());
                if ((o.until == "dark" && share >= TextShare)
                    || (o.until == "blank" && count == 0)) {
                    textAt = epochNow();
                    break;
                }
            }
        }
        // Answers are taken as they come, not once a period, so that their times are exact
        // (to a grab's time: a grab's reply may bring an answer along).
        pings.collect(window);
        const auto next = now + std::chrono::milliseconds(o.periodMs);
        for (auto left = next - Clock::now(); left > Clock::duration::zero();
             left = next - Clock::now()) {
            window.wait(
                static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            pings.collect(window);
        }
    }
    const auto end = Clock::now();

    std::printf("watched_s=%.3f\n", msBetween(start, end) / 1000);
    if (!o.box.empty())
        std::printf("text_at=%s\ngrabs=%ld\ngrabs_failed=%ld\ngrab_ms_mean=%.2f\n", textAt.c_str(),
                    grabs, failedGrabs, grabs ? grabMs / static_cast<double>(grabs) : 0.0);
    if (!o.spot.empty()) {
        // The longest time the background kept one colour, counting to the end.
        double longest = 0;
        Clock::time_point previous = start;
        for (const auto& change : changes) {
            longest = std::max(longest, msBetween(previous, change));
            previous = change;
        }
        longest = std::max(longest, msBetween(previous, end));
        std::printf("blink_changes=%zu\nblink_gap_max_ms=%.0f\n", changes.size(), longest);
    }
    if (o.pingMs > 0) {
        auto sorted = pings.latencies;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.empty() ? 0 : sorted[(sorted.size() - 1) / 2];
        const double slowest = sorted.empty() ? 0 : sorted.back();
        // A ping still unanswered at the end has waited at least this long.
        const double pending = pings.waiting ? msBetween(pings.sentAt, end) : 0;
        std::printf("pings=%u\npings_answered=%zu\n", pings.sent, pings.latencies.size());
        std::printf("ping_p50_ms=%.2f\nping_max_ms=%.2f\nping_pending_ms=%.0f\n", median,
                    std::max(slowest, pending), pending);
    }
    return textAt == "none" && !o.until.empty() ? 3 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(parse(argc, argv));
    } catch (const std::invalid_argument& error) {
        std::cerr
            << "zelvo-xwatch: " << error.what()
            << "\nusage: zelvo-xwatch WINDOW [--box X,Y,W,H [--until dark|blank]] [--spot X,Y]"
               " [--ping-ms N] [--duration S] [--period-ms N]\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "zelvo-xwatch: " << error.what() << "\n";
        return 1;
    }
}
