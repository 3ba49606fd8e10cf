#pragma once

#include <QDeadlineTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_mainloop;
struct pa_operation;

// A short, blocking conversation with the sound server through libpulse (which
// PipeWire's pulse server speaks too), for the volume of the siren's stream and of the
// device that plays it. Every call gives up at the deadline given to the constructor,
// so a server that hangs costs no more than that; none of it is for the UI thread.
//
// Volumes are one value per channel, in libpulse's units (PA_VOLUME_NORM is 100 %).
class PulseClient {
public:
    using Volume = std::vector<std::uint32_t>;

    struct Stream {
        std::uint32_t index = 0;
        std::uint32_t sink = 0;
        Volume volume;
        bool muted = false;
    };
    struct Sink {
        std::string name;
        Volume volume;
        bool muted = false;
    };

    // Connects at once, never starting a server; see connected().
    explicit PulseClient(QDeadlineTimer deadline);
    ~PulseClient();
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    bool connected() const { return m_connected; }

    // The playback streams that process `pid` opened.
    std::vector<Stream> streamsOf(long pid);
    std::optional<Sink> sink(std::uint32_t index);
    std::optional<Sink> sink(const std::string& name);

    // True when the server did it.
    bool setStreamMuted(std::uint32_t index, bool muted);
    bool setStreamVolume(std::uint32_t index, const Volume& volume);
    bool setSinkMuted(const std::string& name, bool muted);
    bool setSinkVolume(const std::string& name, const Volume& volume);

private:
    bool complete(pa_operation* operation);
    bool iterate();

    struct FreeLoop {
        void operator()(pa_mainloop* loop) const;
    };
    struct FreeContext {
        void operator()(pa_context* context) const;
    };

    QDeadlineTimer m_deadline;
    std::unique_ptr<pa_mainloop, FreeLoop> m_loop;
    std::unique_ptr<pa_context, FreeContext> m_context;
    bool m_connected = false;
};
