#include "OutputVolume.h"

#include "RaisedVolumes.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdlib>
#include <set>

Q_LOGGING_CATEGORY(lcSoundServer, "zelvo.soundserver", QtWarningMsg)

namespace {

using Answer = SoundServer::Answer;
using Volume = SoundServer::Volume;

constexpr std::uint32_t NormalVolume = 0x10000U; // PA_VOLUME_NORM

// What the server gives back of a volume it was set to may differ by a rounding step
// (PipeWire keeps volumes as floating-point factors); an operator's change is larger.
constexpr std::uint32_t SameVolumeTolerance = NormalVolume / 200;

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

bool streamNeedsRaising(const SoundServer::Stream& stream)
{
    return stream.muted || stream.volume != Volume(stream.volume.size(), NormalVolume);
}

// What this alarm does to a device.
struct Change {
    bool unmute = false;
    std::optional<Volume> volume;
};

// Into the record, before anything changes: how the device is, and what will be set.
// `streamsChange`: a stream on it will be raised, which with flat volumes moves the
// device too.
Change plan(RaisedVolumes& record, const SoundServer::Sink& sink, bool streamsChange)
{
    Change change;
    change.unmute = sink.muted;
    if (loudest(sink.volume) < OutputVolume::MinDeviceVolume)
        change.volume = scaledTo(sink.volume, OutputVolume::MinDeviceVolume);
    if (!change.unmute && !change.volume && !streamsChange)
        return change;
    RaisedVolumes::Device* device = record.find(sink.name);
    if (!device) {
        // The first alarm of the run that plays on this device: how it was before.
        record.devices.push_back({sink.name, sink.muted, sink.volume, {}, {}});
        device = &record.devices.back();
    }
    if (change.unmute)
        device->mutedSet = false;
    if (change.volume)
        device->volumeSet = change.volume;
    else if (streamsChange && !device->volumeSet)
        device->volumeSet = sink.volume;
    return change;
}

// Nothing (no answer) ends the raise; a refusal leaves that setting as it is.
bool apply(SoundServer& server, const std::string& sink, const Change& change)
{
    if (change.unmute && server.setSinkMuted(sink, false) == Answer::NoAnswer)
        return false;
    return !change.volume || server.setSinkVolume(sink, *change.volume) != Answer::NoAnswer;
}

bool applyToStream(SoundServer& server, const SoundServer::Stream& stream)
{
    if (stream.muted && server.setStreamMuted(stream.index, false) == Answer::NoAnswer)
        return false;
    const Volume full(stream.volume.size(), NormalVolume);
    return stream.volume == full || server.setStreamVolume(stream.index, full) != Answer::NoAnswer;
}

enum class Restored {
    Done, // put back, or nothing left to put back: the device leaves the record
    Kept, // to be tried again
    NoAnswer,
};

Restored fromAnswer(Answer answer)
{
    switch (answer) {
    case Answer::Done:
        break;
    case Answer::Gone:
        return Restored::Done;
    case Answer::Refused:
        return Restored::Kept;
    case Answer::NoAnswer:
        return Restored::NoAnswer;
    }
    return Restored::Done;
}

Restored restoreDevice(SoundServer& server, const RaisedVolumes::Device& device)
{
    const SoundServer::Reply<SoundServer::Sink> now = server.sink(device.sink);
    if (now.answer != Answer::Done) {
        if (now.answer == Answer::Gone)
            qCDebug(lcSoundServer) << "the output is gone" << device.sink.c_str();
        return fromAnswer(now.answer);
    }
    const SoundServer::Sink& sink = *now.value;
    if (device.volumeSet && device.volumeSet->size() != sink.volume.size())
        qWarning("The volume of %s is not put back: the record has %zu channels, the device %zu",
                 device.sink.c_str(), device.volumeSet->size(), sink.volume.size());
    const bool volume = device.volumeSet && sameVolume(sink.volume, *device.volumeSet)
                        && !sameVolume(sink.volume, device.volumeBefore);
    const bool mute =
        device.mutedSet && sink.muted == *device.mutedSet && sink.muted != device.mutedBefore;
    if (!volume && !mute)
        return Restored::Done; // as it was, or as someone set it since
    Restored result = Restored::Done;
    if (volume)
        result = fromAnswer(server.setSinkVolume(device.sink, device.volumeBefore));
    if (mute && result != Restored::NoAnswer) {
        const Restored muted = fromAnswer(server.setSinkMuted(device.sink, device.mutedBefore));
        result = muted == Restored::Done ? result : muted;
    }
    if (result != Restored::Done)
        return result;
    // Believed only once read back.
    const SoundServer::Reply<SoundServer::Sink> back = server.sink(device.sink);
    if (back.answer != Answer::Done)
        return fromAnswer(back.answer);
    const bool putBack = (!volume || sameVolume(back.value->volume, device.volumeBefore))
                         && (!mute || back.value->muted == device.mutedBefore);
    qCDebug(lcSoundServer) << (putBack ? "put the output back" : "the output did not take it")
                           << device.sink.c_str();
    return putBack ? Restored::Done : Restored::Kept;
}

} // namespace

OutputVolume::Raised OutputVolume::raise(SoundServer& server, RaisedVolumes& record, long pid,
                                         const PrivateFolder* folder)
{
    const SoundServer::Reply<std::vector<SoundServer::Stream>> streams = server.streamsOf(pid);
    if (streams.answer != Answer::Done)
        return Raised::NoAnswer;
    if (streams.value->empty())
        return Raised::NoStream;
    record.owner = pid;
    std::set<std::uint32_t> indexes;
    bool streamsChange = false;
    for (const SoundServer::Stream& stream : *streams.value) {
        indexes.insert(stream.sink);
        streamsChange = streamsChange || streamNeedsRaising(stream);
    }
    // Every device read before anything changes.
    std::vector<SoundServer::Sink> sinks;
    for (const std::uint32_t index : indexes) {
        SoundServer::Reply<SoundServer::Sink> sink = server.sink(index);
        if (sink.answer == Answer::NoAnswer)
            return Raised::NoAnswer;
        if (sink.answer == Answer::Done)
            sinks.push_back(std::move(*sink.value));
    }
    std::vector<Change> changes;
    for (const SoundServer::Sink& sink : sinks)
        changes.push_back(plan(record, sink, streamsChange));
    // Kept before the change: a crash right after it must still find it.
    record.save(folder);
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        if (!apply(server, sinks[i].name, changes[i]))
            return Raised::NoAnswer;
    }
    for (const SoundServer::Stream& stream : *streams.value) {
        if (!applyToStream(server, stream))
            return Raised::NoAnswer;
    }
    // What the devices have now is what the program set, also where a raised stream
    // moved its device; a device this alarm left alone keeps what the record says.
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        RaisedVolumes::Device* device = record.find(sinks[i].name);
        if (!device || !device->volumeSet || (!changes[i].volume && !streamsChange))
            continue;
        const SoundServer::Reply<SoundServer::Sink> now = server.sink(sinks[i].name);
        if (now.answer == Answer::NoAnswer)
            return Raised::NoAnswer;
        if (now.answer == Answer::Done
            && (changes[i].volume || !sameVolume(now.value->volume, sinks[i].volume)))
            device->volumeSet = now.value->volume;
        qCDebug(lcSoundServer) << "raised the output" << sinks[i].name.c_str();
    }
    record.save(folder);
    return Raised::Done;
}

bool OutputVolume::restore(SoundServer& server, RaisedVolumes& record, const PrivateFolder* folder)
{
    bool answered = true;
    for (auto device = record.devices.begin(); device != record.devices.end();) {
        const Restored result = answered ? restoreDevice(server, *device) : Restored::Kept;
        answered = result != Restored::NoAnswer;
        device = result == Restored::Done ? record.devices.erase(device) : device + 1;
    }
    record.save(folder);
    return record.devices.empty();
}
