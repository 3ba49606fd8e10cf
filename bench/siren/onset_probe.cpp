// The two ends of the siren's onset benchmark (bench/siren/onset.sh) that need exact
// times:
//
//   onset-probe send ADDRESS
//       sends one alarm to ADDRESS port 4000 from port 4000, as a panic button does,
//       prints "sent EPOCH" (seconds since 1970, microseconds) for the moment the
//       datagram left, and waits up to 3 s for the acknowledgement (exit 1 without it).
//   onset-probe tone SILENCE_S TONE_S
//       writes raw audio (16-bit little-endian, mono, 22,050 Hz) to standard output at
//       the pace it plays: SILENCE_S seconds of zeros, then TONE_S seconds of a 1 kHz
//       tone at -6 dBFS; prints "switch EPOCH" on standard error as the first tone
//       samples are written. Piped into pacat it is the reference: a stream of the sound
//       server kept running, whose onset shows what the method itself adds.
#include "AlarmPacket.h"
#include "FileDescriptor.h"

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Rate = 22050;
constexpr int ChunkFrames = Rate / 200; // 5 ms

double epochNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

int sendAlarm(const char* address)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(AlarmPort);
    if (::inet_pton(AF_INET, address, &target.sin_addr) != 1) {
        std::fprintf(stderr, "onset-probe: not an IPv4 address: %s\n", address);
        return 2;
    }
    FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(AlarmPort);
    if (!socket.valid()
        || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("onset-probe: bind to port 4000");
        return 1;
    }
    std::string datagram(AlarmHeader.begin(), AlarmHeader.end());
    datagram += std::string("Bancada de medida").append(32 - 17, ' ');
    datagram += "Sirene: quanto tarda.";
    const double before = epochNow();
    const ssize_t sent = ::sendto(socket.get(), datagram.data(), datagram.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&target), sizeof target);
    const double after = epochNow();
    if (sent != static_cast<ssize_t>(datagram.size())) {
        std::perror("onset-probe: sendto");
        return 1;
    }
    std::printf("sent %.6f\n", (before + after) / 2);
    std::fflush(stdout);
    pollfd ready{socket.get(), POLLIN, 0};
    std::array<char, 16> ack{};
    if (::poll(&ready, 1, 3000) != 1 || ::recv(socket.get(), ack.data(), ack.size(), 0) != 3)
        return 1;
    return 0;
}

bool writeAll(const std::vector<std::int16_t>& chunk)
{
    const auto* bytes = reinterpret_cast<const char*>(chunk.data());
    std::size_t left = chunk.size() * sizeof(std::int16_t);
    while (left > 0) {
        const ssize_t done = ::write(STDOUT_FILENO, bytes, left);
        if (done <= 0)
            return false;
        bytes += done;
        left -= std::size_t(done);
    }
    return true;
}

int tone(double silenceSeconds, double toneSeconds)
{
    using namespace std::chrono;
    const long silentChunks = std::lround(silenceSeconds * 200);
    const long chunks = silentChunks + std::lround(toneSeconds * 200);
    std::vector<std::int16_t> chunk(ChunkFrames);
    const auto start = steady_clock::now();
    long frame = 0;
    for (long n = 0; n < chunks; ++n) {
        std::this_thread::sleep_until(start + microseconds(n * 5000));
        for (int i = 0; i < ChunkFrames; ++i, ++frame) {
            const double t = double(frame) / Rate;
            chunk[size_t(i)] =
                n < silentChunks ? 0
                                 : std::int16_t(16384 * std::sin(2 * std::numbers::pi * 1000 * t));
        }
        if (n == silentChunks)
            std::fprintf(stderr, "switch %.6f\n", epochNow());
        if (!writeAll(chunk))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc == 3)
        return sendAlarm(argv[2]);
    if (mode == "tone" && argc == 4)
        return tone(std::atof(argv[2]), std::atof(argv[3]));
    std::fprintf(stderr, "usage: onset-probe send ADDRESS | onset-probe tone SILENCE_S TONE_S\n");
    return 2;
}
