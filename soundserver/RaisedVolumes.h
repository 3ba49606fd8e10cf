#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class PrivateFolder;

// What the program did to the output devices during one run of alarms (from the first
// alarm to the siren's stop): how each device was before, and what the program set, so
// that the stop puts back only what nobody has changed since.
//
// Kept in the program's private folder (state/PrivateFolder.h, under $XDG_RUNTIME_DIR)
// while anything is raised, so that the next copy that owns the folder puts the devices
// back after a crash. The session clears that directory at logout.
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

    // The process that made the changes, for a person reading the file; it decides
    // nothing: the folder's lock tells who runs, and a record its owner finds is a dead
    // copy's, whatever process it names.
    long owner = 0;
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

    // Takes in what a dead copy left (read from the file) while this run has raised
    // devices of its own: the older record knows how a device was before either copy
    // touched it, this one what was set last; a device only the older one has joins.
    void takeInOlder(const RaisedVolumes& older);

    // The file's name in the folder.
    static constexpr const char* FileName = "raised-output";
    // In `folder` (owned by this process; without one nothing is kept, nothing said and
    // false returned): the record written while it holds a change, the file removed
    // otherwise. The file is on the disk before it takes the old one's place. False,
    // said on standard error, when it could not.
    bool save(const PrivateFolder* folder) const;
    // The record left in `folder`, if any (nothing without a folder). A file the folder
    // refuses (a symbolic link, not a plain file, not the user's own and private, other
    // names, too large) or that is not a record is refused, said on standard error, and
    // never acted on.
    static std::optional<RaisedVolumes> load(const PrivateFolder* folder);
};
