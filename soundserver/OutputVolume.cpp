#include "OutputVolume.h"

#include "PulseClient.h"
#include "RaisedVolumes.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdlib>
#include <set>

Q_LOGGING_CATEGORY(lcSoundServer, "zelvo.soundserver", QtWarningMsg)

namespace {

constexpr std::uint32_t NormalVolume = 0x10000U; // PA_VOLUME_NORM

// What the server gives back of a volume it was set to may differ by a rounding step
// (PipeWire keeps volumes as floating-point factors); an operator's change is larger.
constexpr std::uint32_t SameVolumeTolerance = NormalVolume / 200;

using Volume = PulseClient::Volume;

bool sameVolume(const Volume& a, const Volume& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(std::int64_t(a[i]) - std::int64_t(b[i])) > SameVolumeTolerance)
            return false;
    }
    return true;
}

std::uint32_t loudest(const Volume& volume)
{
    return volume.empty() ? 0 : *std::max_element(volume.begin(), volume.end());
}

// The same balance between the channels, the loudest at `level`.
Volume scaledTo(const Volume& volume, std::uint32_t level)
{
    const std::uint32_t top = loudest(volume);
    Volume result(volume.size(), level);
    if (top == 0)
        return result;
    for (std::size_t i = 0; i < volume.size(); ++i)
        result[i] = std::uint32_t(std::uint64_t(volume[i]) * level / top);
    return result;
}

void raiseStream(PulseClient& client, const PulseClient::Stream& stream)
{
    if (stream.muted)
        client.setStreamMuted(stream.index, false);
    const Volume full(stream.volume.size(), NormalVolume);
    if (stream.volume != full)
        client.setStreamVolume(stream.index, full);
}

void raiseDevice(PulseClient& client, RaisedVolumes& record, const PulseClient::Sink& sink)
{
    const bool unmute = sink.muted;
    const bool louder = loudest(sink.volume) < OutputVolume::MinDeviceVolume;
    if (!unmute && !louder)
        return;
    RaisedVolumes::Device* device = record.find(sink.name);
    if (!device) {
        // The first alarm of the run that plays on this device: how it was before.
        record.devices.push_back({sink.name, sink.muted, sink.volume, {}, {}});
        device = &record.devices.back();
    }
    if (unmute)
        device->mutedSet = false;
    if (louder)
        device->volumeSet = scaledTo(sink.volume, OutputVolume::MinDeviceVolume);
    // Kept before the change: a crash right after it must still find it.
    record.save();
    if (unmute)
        client.setSinkMuted(sink.name, false);
    if (louder && client.setSinkVolume(sink.name, *device->volumeSet)) {
        if (const std::optional<PulseClient::Sink> now = client.sink(sink.name))
            device->volumeSet = now->volume;
        record.save();
    }
    qCDebug(lcSoundServer) << "raised the output" << sink.name.c_str();
}

} // namespace

bool OutputVolume::raise(PulseClient& client, RaisedVolumes& record, long pid)
{
    const std::vector<PulseClient::Stream> streams = client.streamsOf(pid);
    if (streams.empty())
        return false;
    record.owner = pid;
    std::set<std::uint32_t> sinks;
    for (const PulseClient::Stream& stream : streams) {
        raiseStream(client, stream);
        sinks.insert(stream.sink);
    }
    for (const std::uint32_t index : sinks) {
        if (const std::optional<PulseClient::Sink> sink = client.sink(index))
            raiseDevice(client, record, *sink);
    }
    return true;
}

bool OutputVolume::restore(PulseClient& client, RaisedVolumes& record)
{
    if (!client.connected())
        return false;
    for (const RaisedVolumes::Device& device : record.devices) {
        // A device that is gone has nothing left to put back.
        const std::optional<PulseClient::Sink> now = client.sink(device.sink);
        if (!now)
            continue;
        if (device.volumeSet && sameVolume(now->volume, *device.volumeSet))
            client.setSinkVolume(device.sink, device.volumeBefore);
        if (device.mutedSet && now->muted == *device.mutedSet)
            client.setSinkMuted(device.sink, device.mutedBefore);
        qCDebug(lcSoundServer) << "put the output back" << device.sink.c_str();
    }
    record.devices.clear();
    record.save();
    return true;
}
