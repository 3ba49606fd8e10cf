#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the volume handling asks of the sound server, and how the server answered. The
// answers keep apart what the handling must never take for one another: a device that
// is gone has nothing left to put back, while a server that did not answer (it stalls,
// or restarts) or refused still has the device as the program left it.
//
// PulseClient is the real one; the tests put a stand-in in its place.
class SoundServer {
public:
    using Volume = std::vector<std::uint32_t>; // one value per channel, PA_VOLUME_NORM 100 %

    enum class Answer {
        Done,     // the server did it, or found it
        Gone,     // the server answered: no such device or stream
        Refused,  // the server answered, and would not
        NoAnswer, // no server, or none within the time: nothing is known
    };

    struct Stream {
        std::uint32_t index = 0;
        std::uint32_t sink = 0;
        Volume volume;
        bool muted = false;
    };
    struct Sink {
        std::uint32_t index = 0;
        std::string name;
        Volume volume;
        bool muted = false;
    };
    template <typename T>
    struct Reply {
        Answer answer = Answer::NoAnswer;
        std::optional<T> value; // set when answer is Done
    };

    virtual ~SoundServer() = default;

    // The playback streams that process `pid` opened (none is Done with an empty list).
    virtual Reply<std::vector<Stream>> streamsOf(long pid) = 0;
    virtual Reply<Sink> sink(std::uint32_t index) = 0;
    virtual Reply<Sink> sink(const std::string& name) = 0;

    virtual Answer setStreamMuted(std::uint32_t index, bool muted) = 0;
    virtual Answer setStreamVolume(std::uint32_t index, const Volume& volume) = 0;
    virtual Answer setSinkMuted(const std::string& name, bool muted) = 0;
    virtual Answer setSinkVolume(const std::string& name, const Volume& volume) = 0;
};
