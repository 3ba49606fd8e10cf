#pragma once

#include "FileDescriptor.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The program's own folder under the session's runtime directory ($XDG_RUNTIME_DIR/zelvo)
// and the small files it keeps there for the next copy: the pending alarms, the record of
// an output raised for the siren.
//
// One running copy owns the folder: claim() takes an exclusive lock on its file "lock"
// before anything else in it is read or written, and holds it for the life of the
// process; the kernel releases it however the process ends, so a crashed copy's folder
// is free at once and a live one's never is. A PID read from a file would say nothing of
// who writes next.
//
// Input like any datagram: the folder is opened without following a symbolic link and
// must be a directory of this user (one open to others is made private: the runtime
// directory above it is the user's alone); a file is read only when it is a plain file of
// this user, private, with one name, and no larger than asked. Files are replaced whole
// (written under a new name, renamed over the old), so a crash at any moment leaves the
// old file or the new one.
//
// Thread-safe once claimed: every call works on the folder's descriptor, and each file
// has its own name and draft. A name is a file's own name in the folder (no "/"); the
// lock is never replaced nor removed: a copy that locked a new file under its name would
// own the folder beside the one holding the old.
class PrivateFolder {
public:
    static constexpr const char* LockName = "lock";

    // $XDG_RUNTIME_DIR/zelvo; empty when the variable is unset or not an absolute path.
    static std::string RuntimePath();

    // Touches nothing yet: see claim().
    explicit PrivateFolder(std::string path);

    // Makes the folder (0700) where missing, opens it and takes its lock without waiting.
    // False, with why() set, when the folder cannot be used or another copy holds it.
    bool claim();
    bool owned() const { return m_lock.valid(); }
    // One line: why the folder is not owned (empty when it is).
    const std::string& why() const { return m_why; }
    const std::string& path() const { return m_path; }

    struct Read {
        bool exists = false;
        std::optional<std::string> text; // the contents, unless refused
        std::string refusal;             // why it was refused
    };
    // At most `maxSize` bytes; a larger file is refused. From a folder not owned, nothing
    // (not `exists`).
    Read read(std::string_view name, std::size_t maxSize) const;

    // Replaces the file `name` with `content`; with `sync`, on the disk before the rename.
    // The new file, open for appending; invalid, with `error` set, when it failed, and the
    // old file is then left as it was.
    FileDescriptor replace(std::string_view name, std::string_view content, std::string& error,
                           bool sync = false) const;
    // Empty when the file is gone (or was not there), else why not (also when the folder
    // is not owned).
    std::string remove(std::string_view name) const;

private:
    std::string openFolder();
    std::string lock();

    std::string m_path;
    std::string m_why;
    FileDescriptor m_folder;
    FileDescriptor m_lock;
};

// Writes all of `bytes`, retrying after EINTR and short writes; false (errno set) when it
// could not.
bool WriteAll(int fd, std::string_view bytes);
