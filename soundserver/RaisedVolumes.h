#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the program did to the output devices during one run of alarms (from the first
// alarm to the siren's stop): how each device was before, and what the program set, so
// that the stop puts back only what nobody has changed since.
//
// Kept in a file under $XDG_RUNTIME_DIR while anything is raised, so that a next start
// of the program puts the devices back after a crash. The session clears that directory
// at logout; nothing else of the program is stored anywhere.
struct RaisedVolumes {
    using Volume = std::vector<std::uint32_t>; // one value per channel

    struct Device {
        std::string sink; // the device's name, which outlives a restart of the server
        bool mutedBefore = false;
        Volume volumeBefore;
        // Set only when the program changed that setting.
        std::optional<bool> mutedSet;
        std::optional<Volume> volumeSet;

        bool changed() const { return mutedSet || volumeSet; }
    };

    long owner = 0; // the process that made the changes
    std::vector<Device> devices;

    bool changed() const;
    Device* find(const std::string& sink);

    // The most a volume is put back to: the top of a mixer's scale (150 %).
    static constexpr std::uint32_t MaxVolume = 0x10000U * 3 / 2;

    QByteArray toText() const;
    // Nothing for text that is not a record of this kind, with the reason in `why`:
    // values beyond what a volume can be, channels that differ between the before and
    // the set of a device, a device twice. Volumes above MaxVolume are taken as MaxVolume.
    static std::optional<RaisedVolumes> fromText(const QByteArray& text, QString* why = nullptr);

    // The file, or an empty path where the session has no runtime directory.
    static QString filePath();
    // Writes the record while it holds a change, removes the file otherwise. False, said
    // on standard error, when it could not.
    bool save() const;
    // The record left in the file, if any. A file that is not the user's own and
    // private, in a folder that is not, a symbolic link or not a record is refused, said
    // on standard error, and never acted on.
    static std::optional<RaisedVolumes> load();
};
