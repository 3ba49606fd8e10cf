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

    QByteArray toText() const;
    // Nothing for text that is not a record of this kind.
    static std::optional<RaisedVolumes> fromText(const QByteArray& text);

    // The file, or an empty path where the session has no runtime directory.
    static QString filePath();
    // Writes the record while it holds a change, removes the file otherwise. False when
    // it could not.
    bool save() const;
    static std::optional<RaisedVolumes> load();
};
