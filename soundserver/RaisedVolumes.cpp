#include "RaisedVolumes.h"

#include "PrivateFolder.h"

#include <QList>

#include <algorithm>

namespace {

// One line per device, fields separated by tabs:
//   device NAME MUTED_BEFORE VOLUME_BEFORE MUTED_SET VOLUME_SET
// a volume as comma-separated values per channel, "-" for a setting left alone.
const QByteArray Header = "zelvo raised output 1";

// PA_VOLUME_MAX: the server takes nothing louder. PA_CHANNELS_MAX channels at most.
constexpr quint64 LargestVolume = 0x7fffffffU;
constexpr std::size_t MaxChannels = 32;
// A record of a few devices is a few hundred bytes.
constexpr std::size_t MaxFileSize = 64 * 1024;

// Two channels of 65536 and 32768 become "65536,32768". A volume without channels becomes empty
// text, which parseVolume() refuses.
QByteArray volumeText(const RaisedVolumes::Volume& volume)
{
    QByteArrayList values;
    for (const std::uint32_t value : volume)
        values.append(QByteArray::number(value));
    return values.join(',');
}

std::optional<RaisedVolumes::Volume> parseVolume(const QByteArray& text)
{
    RaisedVolumes::Volume volume;
    for (const QByteArray& field : text.split(',')) {
        bool ok = false;
        // Parsed wider than it is stored, so that a number beyond 32 bits is seen as too large and
        // does not wrap round to a small one.
        const qulonglong value = field.toULongLong(&ok);
        if (!ok || value > LargestVolume)
            return std::nullopt;
        // Two limits apply: 3000000000 is above LargestVolume and was refused, while 200000 is
        // possible but loud and is lowered to MaxVolume, 98304.
        volume.push_back(std::uint32_t(std::min<qulonglong>(value, RaisedVolumes::MaxVolume)));
    }
    if (volume.empty() || volume.size() > MaxChannels)
        return std::nullopt;
    return volume;
}

std::optional<bool> parseFlag(const QByteArray& text)
{
    if (text == "0" || text == "1")
        return text == "1";
    return std::nullopt;
}

} // namespace

bool RaisedVolumes::changed() const
{
    return std::any_of(devices.begin(), devices.end(), [](const Device& d) { return d.changed(); });
}

// The pointer leads into the vector, so it holds only until a device is added or removed.
RaisedVolumes::Device* RaisedVolumes::find(const std::string& sink)
{
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&sink](const Device& d) { return d.sink == sink; });
    return found == devices.end() ? nullptr : &*found;
}

QByteArray RaisedVolumes::toText() const
{
    QByteArray text = Header + "\nowner\t" + QByteArray::number(qlonglong(owner)) + '\n';
    for (const Device& d : devices) {
        // Devices left as they were are not written, so they are absent from a record read back.
        if (!d.changed())
            continue;
        // A device at full volume on two channels, raised but not unmuted, gives the fields
        // device, its name, 0, "65536,65536", "-" and "98304,98304".
        const QByteArrayList fields{
            "device",
            QByteArray::fromStdString(d.sink),
            d.mutedBefore ? "1" : "0",
            volumeText(d.volumeBefore),
            d.mutedSet ? (*d.mutedSet ? "1" : "0") : "-",
            d.volumeSet ? volumeText(*d.volumeSet) : "-",
        };
        text += fields.join('\t') + '\n';
    }
    return text;
}

std::optional<RaisedVolumes> RaisedVolumes::fromText(const QByteArray& text, QString* why)
{
    // Returns the empty result itself, so that each check can give its reason and leave in one
    // statement.
    const auto refuse = [why](const char* reason) -> std::optional<RaisedVolumes> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    QByteArrayList lines = text.split('\n');
    // Takes the header off, leaving only the lines to parse. It must match exactly, so text with
    // another number at its end is refused as a whole.
    if (lines.isEmpty() || lines.takeFirst() != Header)
        return refuse("not a record of the raised output");
    RaisedVolumes record;
    for (const QByteArray& line : lines) {
        // The text ends with a newline, so the split leaves an empty last piece.
        if (line.isEmpty())
            continue;
        const QByteArrayList fields = line.split('\t');
        // May be missing, which leaves the owner at 0; of several such lines the last one counts.
        if (fields.size() == 2 && fields[0] == "owner") {
            bool ok = false;
            record.owner = long(fields[1].toLongLong(&ok));
            if (!ok)
                return refuse("its owner is not a process number");
            continue;
        }
        if (fields.size() != 6 || fields[0] != "device" || fields[1].isEmpty())
            return refuse("a line is not a device");
        Device d;
        d.sink = fields[1].toStdString();
        if (record.find(d.sink))
            return refuse("a device is named twice");
        const std::optional<bool> mutedBefore = parseFlag(fields[2]);
        const std::optional<Volume> volumeBefore = parseVolume(fields[3]);
        if (!mutedBefore || !volumeBefore)
            return refuse("a device's earlier mute or volume is not one");
        d.mutedBefore = *mutedBefore;
        d.volumeBefore = *volumeBefore;
        // Assigns and tests at once. The test is whether a flag was parsed, not its value: "0"
        // gives a present false and passes, while "x" gives nothing and is refused.
        if (fields[4] != "-" && !(d.mutedSet = parseFlag(fields[4])))
            return refuse("a device's mute is not one");
        if (fields[5] != "-" && !(d.volumeSet = parseVolume(fields[5])))
            return refuse("a device's volume is not one");
        // Two channels before and one set would not describe the same device.
        if (d.volumeSet && d.volumeSet->size() != d.volumeBefore.size())
            return refuse("a device's volumes have different numbers of channels");
        record.devices.push_back(std::move(d));
    }
    return record;
}

void RaisedVolumes::takeInOlder(const RaisedVolumes& older)
{
    for (const Device& old : older.devices) {
        Device* now = find(old.sink);
        if (!now) {
            devices.push_back(old);
            continue;
        }
        // What this run found was what the dead copy had set; what it set last is this
        // run's where it changed anything.
        now->mutedBefore = old.mutedBefore;
        if (!now->mutedSet)
            now->mutedSet = old.mutedSet;
        if (!now->volumeSet)
            now->volumeSet = old.volumeSet;
        if (!now->volumeSet || now->volumeSet->size() == old.volumeBefore.size())
            now->volumeBefore = old.volumeBefore;
    }
}

bool RaisedVolumes::save(const PrivateFolder* folder) const
{
    // A copy that does not own the folder keeps nothing: the owner's record is there.
    if (!folder || !folder->owned())
        return false;
    std::string failure;
    if (changed()) {
        const QByteArray text = toText();
        // On the disk before it replaces the old record: a crash right after a raise
        // must find this one.
        folder->replace(FileName, std::string_view(text.constData(), std::size_t(text.size())),
                        failure, true);
    } else {
        failure = folder->remove(FileName);
    }
    if (failure.empty())
        return true;
    // The alarm goes on all the same; only a crash would leave the output raised.
    qWarning("The record of the raised output %s/%s could not be kept: %s", folder->path().c_str(),
             FileName, failure.c_str());
    return false;
}

std::optional<RaisedVolumes> RaisedVolumes::load(const PrivateFolder* folder)
{
    if (!folder || !folder->owned())
        return std::nullopt;
    const PrivateFolder::Read file = folder->read(FileName, MaxFileSize);
    QString why = QString::fromStdString(file.refusal);
    std::optional<RaisedVolumes> record;
    if (file.text)
        record = fromText(QByteArray::fromStdString(*file.text), &why);
    if (file.exists && !record)
        qWarning("The record of the raised output %s/%s is not used: %s", folder->path().c_str(),
                 FileName, qUtf8Printable(why));
    return record;
}
