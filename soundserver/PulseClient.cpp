/*
 * Makes blocking calls out of libpulse's asynchronous ones by turning its main loop on the
 * caller's thread. A request starts an operation whose callback writes into a local variable of
 * the requesting method; complete() turns the loop until the operation ends, the connection fails
 * or the deadline passes, and the outcome then becomes an Answer. m_ready guards every request:
 * only the constructor sets it, and once it is lost the client answers NoAnswer for good. Notices
 * of change come through the same loop and are gathered in m_changed.
 */
#include "PulseClient.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>

#include <algorithm>

namespace {

// Notices of change read in one go, at most: a server that floods them is not waited on.
constexpr int MaxDrained = 64;

SoundServer::Volume fromPulse(const pa_cvolume& volume)
{
    return SoundServer::Volume(volume.values, volume.values + volume.channels);
}

pa_cvolume toPulse(const SoundServer::Volume& volume)
{
    pa_cvolume result;
    pa_cvolume_init(&result);
    // The array in pa_cvolume has PA_CHANNELS_MAX entries, so further channels are dropped. The
    // limit also keeps the count within a uint8_t.
    result.channels = std::uint8_t(std::min<std::size_t>(volume.size(), PA_CHANNELS_MAX));
    std::copy_n(volume.begin(), result.channels, result.values);
    return result;
}

// The process id is kept as text because the stream's property list holds it as text.
struct StreamQuery {
    std::string pid;
    std::vector<SoundServer::Stream> found;
};

void onStream(pa_context*, const pa_sink_input_info* info, int eol, void* data)
{
    // libpulse calls once per stream, then once more without one to mark the end, or with a
    // negative eol for an error. Neither of those has anything to add.
    if (eol != 0 || !info)
        return;
    auto* query = static_cast<StreamQuery*>(data);
    // Null for a stream that does not state its process; such a stream is passed over.
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid && query->pid == pid)
        query->found.push_back({info->index, info->sink, fromPulse(info->volume), info->mute != 0});
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    // For an unknown device only the error call comes, so the optional stays empty and sinkReply()
    // asks for the reason.
    if (eol != 0 || !info)
        return;
    static_cast<std::optional<SoundServer::Sink>*>(data)->emplace(
        SoundServer::Sink{info->index, info->name, fromPulse(info->volume), info->mute != 0});
}

void onDone(pa_context*, int success, void* data)
{
    *static_cast<bool*>(data) = success != 0;
}

void onChange(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data)
{
    *static_cast<bool*>(data) = true;
}

} // namespace

void PulseClient::FreeLoop::operator()(pa_mainloop* loop) const
{
    pa_mainloop_free(loop);
}

// Needs the loop to be alive still. It is, because m_context is declared after m_loop and so is
// destroyed before it.
void PulseClient::FreeContext::operator()(pa_context* context) const
{
    pa_context_disconnect(context);
    pa_context_unref(context);
}

// Every early return leaves m_ready false, which is how a failed connection shows.
PulseClient::PulseClient(QDeadlineTimer deadline, Spawn spawn)
    : m_deadline(deadline), m_loop(pa_mainloop_new())
{
    if (!m_loop)
        return;
    m_context.reset(pa_context_new(pa_mainloop_get_api(m_loop.get()), "Zelvo"));
    const pa_context_flags_t flags =
        spawn == Spawn::Never ? PA_CONTEXT_NOAUTOSPAWN : PA_CONTEXT_NOFLAGS;
    if (!m_context || pa_context_connect(m_context.get(), nullptr, flags, nullptr) < 0)
        return;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context.get());
        if (state == PA_CONTEXT_READY) {
            m_ready = true;
            return;
        }
        // The states on the way to READY count as good, so the loop goes on through them until the
        // connection fails or the deadline passes.
        if (!PA_CONTEXT_IS_GOOD(state) || !iterate(-1))
            return;
    }
}

PulseClient::~PulseClient() = default;

bool PulseClient::connected()
{
    if (!m_ready)
        return false;
    // The server's going shows only once what it sent is read.
    for (int i = 0; i < MaxDrained && pa_mainloop_iterate(m_loop.get(), 0, nullptr) > 0; ++i) {
    }
    m_ready = pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
    return m_ready;
}

bool PulseClient::anythingChanged()
{
    if (!m_subscribed && m_ready) {
        m_subscribed = true;
        // Set before subscribing, so that the first notice finds its receiver. The subscription
        // itself is not waited for; the context goes on with it after the reference is dropped.
        pa_context_set_subscribe_callback(m_context.get(), onChange, &m_changed);
        if (pa_operation* operation = pa_context_subscribe(
                m_context.get(),
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT),
                nullptr, nullptr))
            pa_operation_unref(operation);
    }
    // Has to come before m_changed is read: connected() turns the loop, and that is what delivers
    // the waiting notices.
    const bool ready = connected();
    // A lost connection counts as a change, since nothing is known of the server any more.
    const bool changed = m_changed || !ready;
    m_changed = false;
    return changed;
}

// One turn of the loop, done in its three steps because pa_mainloop_iterate takes no timeout.
// Running out of time still returns true; the next turn then finds the deadline past and returns
// false.
bool PulseClient::iterate(int timeoutUsec)
{
    const qint64 left = m_deadline.remainingTime();
    if (left == 0)
        return false;
    // Milliseconds become microseconds: 250 left gives 250000. The limit of one minute keeps the
    // product within an int, and callers loop anyway. A deadline that never expires has -1 left
    // and waits without limit.
    if (timeoutUsec < 0)
        timeoutUsec = left < 0 ? -1 : int(std::min<qint64>(left, 60000) * 1000);
    return pa_mainloop_prepare(m_loop.get(), timeoutUsec) >= 0
           && pa_mainloop_poll(m_loop.get()) >= 0 && pa_mainloop_dispatch(m_loop.get()) >= 0;
}

// Takes over the caller's reference to the operation. True means only that the server answered,
// not that it agreed.
bool PulseClient::complete(pa_operation* operation)
{
    // Null when libpulse would not start the request. The client stays usable if the connection
    // itself is still up.
    if (!operation) {
        m_ready = m_ready && pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
        return false;
    }
    bool done = false;
    for (;;) {
        // Looked at before the deadline, so an answer already read counts even when time has just
        // run out.
        if (pa_operation_get_state(operation) == PA_OPERATION_DONE) {
            done = true;
            break;
        }
        if (pa_operation_get_state(operation) == PA_OPERATION_CANCELLED
            || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())) || !iterate(-1))
            break;
    }
    // The callback's data points to a local of the caller, so the operation must be cancelled
    // before that caller returns.
    if (!done) {
        pa_operation_cancel(operation);
        // Its answer may still come, and would be read as the answer to the next call.
        m_ready = false;
    }
    pa_operation_unref(operation);
    return done;
}

// The context keeps only its latest error, so this has to follow the failed call directly.
SoundServer::Answer PulseClient::failure() const
{
    return pa_context_errno(m_context.get()) == PA_ERR_NOENTITY ? Answer::Gone : Answer::Refused;
}

// `success` is a reference because the callback sets it while complete() runs; a copy would still
// hold the false from before the request.
SoundServer::Answer PulseClient::setDone(pa_operation* operation, const bool& success)
{
    if (!complete(operation))
        return Answer::NoAnswer;
    return success ? Answer::Done : failure();
}

SoundServer::Reply<SoundServer::Sink> PulseClient::sinkReply(pa_operation* operation,
                                                             std::optional<Sink>& found)
{
    if (!complete(operation))
        return {};
    // The operation ended without a device, so the server answered with an error: Gone for an
    // unknown one, Refused for the rest.
    if (!found)
        return {failure(), std::nullopt};
    return {Answer::Done, std::move(found)};
}

SoundServer::Reply<std::vector<SoundServer::Stream>> PulseClient::streamsOf(long pid)
{
    StreamQuery query{std::to_string(pid), {}};
    // m_ready is tested before the context is used, as after a failed start there may be no
    // context at all.
    if (!m_ready
        || !complete(pa_context_get_sink_input_info_list(m_context.get(), onStream, &query)))
        return {};
    return {Answer::Done, std::move(query.found)};
}

SoundServer::Reply<SoundServer::Sink> PulseClient::sink(std::uint32_t index)
{
    std::optional<Sink> found;
    if (!m_ready)
        return {};
    return sinkReply(pa_context_get_sink_info_by_index(m_context.get(), index, onSink, &found),
                     found);
}

SoundServer::Reply<SoundServer::Sink> PulseClient::sink(const std::string& name)
{
    std::optional<Sink> found;
    if (!m_ready)
        return {};
    return sinkReply(
        pa_context_get_sink_info_by_name(m_context.get(), name.c_str(), onSink, &found), found);
}

SoundServer::Answer PulseClient::setStreamMuted(std::uint32_t index, bool muted)
{
    bool ok = false;
    if (!m_ready)
        return Answer::NoAnswer;
    // The same flag goes in twice: its address for onDone to write, and a reference for setDone()
    // to read afterwards.
    return setDone(pa_context_set_sink_input_mute(m_context.get(), index, muted, onDone, &ok), ok);
}

SoundServer::Answer PulseClient::setStreamVolume(std::uint32_t index, const Volume& volume)
{
    const pa_cvolume value = toPulse(volume);
    bool ok = false;
    if (!m_ready)
        return Answer::NoAnswer;
    return setDone(pa_context_set_sink_input_volume(m_context.get(), index, &value, onDone, &ok),
                   ok);
}

SoundServer::Answer PulseClient::setSinkMuted(const std::string& name, bool muted)
{
    bool ok = false;
    if (!m_ready)
        return Answer::NoAnswer;
    return setDone(
        pa_context_set_sink_mute_by_name(m_context.get(), name.c_str(), muted, onDone, &ok), ok);
}

SoundServer::Answer PulseClient::setSinkVolume(const std::string& name, const Volume& volume)
{
    const pa_cvolume value = toPulse(volume);
    bool ok = false;
    if (!m_ready)
        return Answer::NoAnswer;
    return setDone(
        pa_context_set_sink_volume_by_name(m_context.get(), name.c_str(), &value, onDone, &ok), ok);
}
