#include "RaisedVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <algorithm>

namespace {

// One line per device, fields separated by tabs:
//   device NAME MUTED_BEFORE VOLUME_BEFORE MUTED_SET VOLUME_SET
// a volume as comma-separated values per channel, "-" for a setting left alone.
const QByteArray Header = "zelvo raised output 1";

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
        const uint value = field.toUInt(&ok);
        if (!ok)
            return std::nullopt;
        volume.push_back(value);
    }
    if (volume.empty() || volume.size() > 32)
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
        if (!d.changed())
            continue;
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

std::optional<RaisedVolumes> RaisedVolumes::fromText(const QByteArray& text)
{
    QByteArrayList lines = text.split('\n');
    if (lines.isEmpty() || lines.takeFirst() != Header)
        return std::nullopt;
    RaisedVolumes record;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QByteArrayList fields = line.split('\t');
        if (fields.size() == 2 && fields[0] == "owner") {
            bool ok = false;
            record.owner = long(fields[1].toLongLong(&ok));
            if (!ok)
                return std::nullopt;
            continue;
        }
        if (fields.size() != 6 || fields[0] != "device" || fields[1].isEmpty())
            return std::nullopt;
        Device d;
        d.sink = fields[1].toStdString();
        const std::optional<bool> mutedBefore = parseFlag(fields[2]);
        const std::optional<Volume> volumeBefore = parseVolume(fields[3]);
        if (!mutedBefore || !volumeBefore)
            return std::nullopt;
        d.mutedBefore = *mutedBefore;
        d.volumeBefore = *volumeBefore;
        if (fields[4] != "-" && !(d.mutedSet = parseFlag(fields[4])))
            return std::nullopt;
        if (fields[5] != "-" && !(d.volumeSet = parseVolume(fields[5])))
            return std::nullopt;
        record.devices.push_back(std::move(d));
    }
    return record;
}

QString RaisedVolumes::filePath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    return runtime + QStringLiteral("/zelvo/raised-output");
}

bool RaisedVolumes::save() const
{
    const QString path = filePath();
    if (path.isEmpty())
        return false;
    if (!changed())
        return !QFile::exists(path) || QFile::remove(path);
    const QString dir = QFileInfo(path).path();
    if (!QDir().mkpath(dir))
        return false;
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(toText());
    return file.commit();
}

std::optional<RaisedVolumes> RaisedVolumes::load()
{
    const QString path = filePath();
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromText(file.readAll());
}
