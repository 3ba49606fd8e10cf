#include "PulseClient.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <cstring>

namespace {

PulseClient::Volume fromPulse(const pa_cvolume& volume)
{
    return PulseClient::Volume(volume.values, volume.values + volume.channels);
}

pa_cvolume toPulse(const PulseClient::Volume& volume)
{
    pa_cvolume result;
    pa_cvolume_init(&result);
    result.channels = std::uint8_t(std::min<std::size_t>(volume.size(), PA_CHANNELS_MAX));
    std::copy_n(volume.begin(), result.channels, result.values);
    return result;
}

struct StreamQuery {
    std::string pid;
    std::vector<PulseClient::Stream> found;
};

void onStream(pa_context*, const pa_sink_input_info* info, int eol, void* data)
{
    if (eol != 0 || !info)
        return;
    auto* query = static_cast<StreamQuery*>(data);
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid && query->pid == pid)
        query->found.push_back({info->index, info->sink, fromPulse(info->volume), info->mute != 0});
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    if (eol != 0 || !info)
        return;
    static_cast<std::optional<PulseClient::Sink>*>(data)->emplace(
        PulseClient::Sink{info->name, fromPulse(info->volume), info->mute != 0});
}

void onDone(pa_context*, int success, void* data)
{
    *static_cast<bool*>(data) = success != 0;
}

} // namespace

void PulseClient::FreeLoop::operator()(pa_mainloop* loop) const
{
    pa_mainloop_free(loop);
}

void PulseClient::FreeContext::operator()(pa_context* context) const
{
    pa_context_disconnect(context);
    pa_context_unref(context);
}

PulseClient::PulseClient(QDeadlineTimer deadline) : m_deadline(deadline), m_loop(pa_mainloop_new())
{
    if (!m_loop)
        return;
    m_context.reset(pa_context_new(pa_mainloop_get_api(m_loop.get()), "Zelvo"));
    // Never start a server of its own: the siren only cares for the one that plays it.
    if (!m_context
        || pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context.get());
        if (state == PA_CONTEXT_READY) {
            m_connected = true;
            return;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || !iterate())
            return;
    }
}

PulseClient::~PulseClient() = default;

bool PulseClient::iterate()
{
    const qint64 left = m_deadline.remainingTime();
    if (left == 0)
        return false;
    const int timeoutUsec = left < 0 ? -1 : int(std::min<qint64>(left, 60000) * 1000);
    return pa_mainloop_prepare(m_loop.get(), timeoutUsec) >= 0
           && pa_mainloop_poll(m_loop.get()) >= 0 && pa_mainloop_dispatch(m_loop.get()) >= 0;
}

bool PulseClient::complete(pa_operation* operation)
{
    if (!operation)
        return false;
    bool done = false;
    for (;;) {
        if (pa_operation_get_state(operation) == PA_OPERATION_DONE) {
            done = true;
            break;
        }
        if (pa_operation_get_state(operation) == PA_OPERATION_CANCELLED
            || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())) || !iterate())
            break;
    }
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

std::vector<PulseClient::Stream> PulseClient::streamsOf(long pid)
{
    StreamQuery query{std::to_string(pid), {}};
    if (!m_connected
        || !complete(pa_context_get_sink_input_info_list(m_context.get(), onStream, &query)))
        return {};
    return query.found;
}

std::optional<PulseClient::Sink> PulseClient::sink(std::uint32_t index)
{
    std::optional<Sink> found;
    if (!m_connected
        || !complete(pa_context_get_sink_info_by_index(m_context.get(), index, onSink, &found)))
        return std::nullopt;
    return found;
}

std::optional<PulseClient::Sink> PulseClient::sink(const std::string& name)
{
    std::optional<Sink> found;
    if (!m_connected
        || !complete(
            pa_context_get_sink_info_by_name(m_context.get(), name.c_str(), onSink, &found)))
        return std::nullopt;
    return found;
}

bool PulseClient::setStreamMuted(std::uint32_t index, bool muted)
{
    bool ok = false;
    return m_connected
           && complete(pa_context_set_sink_input_mute(m_context.get(), index, muted, onDone, &ok))
           && ok;
}

bool PulseClient::setStreamVolume(std::uint32_t index, const Volume& volume)
{
    const pa_cvolume value = toPulse(volume);
    bool ok = false;
    return m_connected
           && complete(
               pa_context_set_sink_input_volume(m_context.get(), index, &value, onDone, &ok))
           && ok;
}

bool PulseClient::setSinkMuted(const std::string& name, bool muted)
{
    bool ok = false;
    return m_connected
           && complete(
               pa_context_set_sink_mute_by_name(m_context.get(), name.c_str(), muted, onDone, &ok))
           && ok;
}

bool PulseClient::setSinkVolume(const std::string& name, const Volume& volume)
{
    const pa_cvolume value = toPulse(volume);
    bool ok = false;
    return m_connected
           && complete(pa_context_set_sink_volume_by_name(m_context.get(), name.c_str(), &value,
                                                          onDone, &ok))
           && ok;
}
