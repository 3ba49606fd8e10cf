#pragma once

#include "SoundServer.h"

#include <QDeadlineTimer>
#include <memory>

struct pa_context;
struct pa_mainloop;
struct pa_operation;

// A blocking conversation with the sound server through libpulse (which PipeWire's pulse
// server speaks too): the program's one libpulse client. It may be kept for as long as
// wanted; every call gives up at the deadline last given, so a server that hangs costs no
// more than that, and a call left unanswered ends the conversation (connected() is false
// from then on: a late answer must never be taken for the answer to a later call). None
// of it is for the UI thread.
class PulseClient final : public SoundServer {
public:
    enum class Spawn {
        Never,    // the volume handling only cares for the server that plays the siren
        AsQtDoes, // the probe asks whether Qt's backend, which may start one, would connect
    };

    // Connects at once, giving up at `deadline`; see connected().
    explicit PulseClient(QDeadlineTimer deadline, Spawn spawn = Spawn::Never);
    ~PulseClient() override;
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    // Ready for calls: connected, the server still there, and no call left unanswered.
    bool connected();
    // The deadline of the calls to come.
    void setDeadline(QDeadlineTimer deadline) { m_deadline = deadline; }

    // Whether a stream or a device of the server may have changed since the last time
    // this was asked (true the first time), going by the server's own notices of change,
    // read without waiting.
    bool anythingChanged();

    Reply<std::vector<Stream>> streamsOf(long pid) override;
    Reply<Sink> sink(std::uint32_t index) override;
    Reply<Sink> sink(const std::string& name) override;

    Answer setStreamMuted(std::uint32_t index, bool muted) override;
    Answer setStreamVolume(std::uint32_t index, const Volume& volume) override;
    Answer setSinkMuted(const std::string& name, bool muted) override;
    Answer setSinkVolume(const std::string& name, const Volume& volume) override;

private:
    bool complete(pa_operation* operation);
    bool iterate(int timeoutUsec);
    Answer failure() const;
    Answer setDone(pa_operation* operation, const bool& success);
    Reply<Sink> sinkReply(pa_operation* operation, std::optional<Sink>& found);

    struct FreeLoop {
        void operator()(pa_mainloop* loop) const;
    };
    struct FreeContext {
        void operator()(pa_context* context) const;
    };

    QDeadlineTimer m_deadline;
    std::unique_ptr<pa_mainloop, FreeLoop> m_loop;
    std::unique_ptr<pa_context, FreeContext> m_context;
    bool m_ready = false;
    bool m_changed = true;
    bool m_subscribed = false;
};
