/*
 * Keeps small files in a per-user directory that one process at a time owns through an flock on a
 * file inside it. claim() has to succeed first: it opens and checks the directory, then locks, and
 * failure at either step leaves the object unowned with a reason kept for the caller. After that,
 * reads, replacements and removals go through the directory descriptor rather than the path, so
 * renaming the directory doesn't redirect them. Failures come back as text, built from errno where
 * a system call failed.
 */
#include "PrivateFolder.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t PrivateMode = 0700;

std::string describeError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

std::string octal(mode_t mode)
{
    char digits[8]{};
    // to_chars writes no terminator; the zeroed array with its last byte held back supplies it.
    // Mode 0755 gives "755", padded below to "0755".
    std::to_chars(digits, digits + sizeof digits - 1, mode & 07777, 8);
    return std::string(4 - std::min<std::size_t>(4, std::strlen(digits)), '0') + digits;
}

// The PID a live owner wrote into its lock file, for the message; 0 when unreadable.
long holderOf(int lockFile)
{
    char text[24]{};
    const ssize_t got = ::pread(lockFile, text, sizeof text - 1, 0);
    long pid = 0;
    // Parsing stops at the newline, so "1234\n" gives 1234. A file caught between the owner's
    // truncation and its write is empty and leaves 0, and the message then carries no PID.
    if (got > 0)
        std::from_chars(text, text + got, pid);
    return pid > 0 ? pid : 0;
}

// A name of a file in the folder itself, not a path that leads out of it or to it.
bool plainName(std::string_view name)
{
    // A NUL has to be refused because the system calls take c_str(): "lock" followed by NUL and
    // "x" would differ from LockName in a comparison, yet open "lock".
    return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos
           && name.find('\0') == name.npos;
}

} // namespace

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        // A write of nothing sets no errno, and retrying it could loop forever, so it becomes an
        // error the caller can describe.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string PrivateFolder::RuntimePath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    return std::string(runtime) + "/zelvo";
}

PrivateFolder::PrivateFolder(std::string path) : m_path(std::move(path)) {}

bool PrivateFolder::claim()
{
    if (owned())
        return true;
    m_why = openFolder();
    if (m_why.empty())
        m_why = lock();
    // A failed claim keeps no folder descriptor, so a later claim() starts again from the path.
    if (!m_why.empty())
        m_folder.reset();
    return owned();
}

std::string PrivateFolder::openFolder()
{
    if (m_path.empty())
        return "XDG_RUNTIME_DIR is not set to an absolute path";
    if (m_path.front() != '/')
        return m_path + " is not an absolute path";
    // EEXIST says only that the name is taken, perhaps by a file or a link; O_DIRECTORY and
    // O_NOFOLLOW in the open below settle that. Parent directories are not made.
    if (::mkdir(m_path.c_str(), PrivateMode) != 0 && errno != EEXIST)
        return describeError("cannot make " + m_path, errno);
    m_folder.reset(::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_folder.valid())
        return describeError("cannot open " + m_path, errno);
    struct stat status {};
    if (::fstat(m_folder.get(), &status) != 0)
        return describeError("cannot open " + m_path, errno);
    if (status.st_uid != ::getuid())
        return m_path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    // Open to others, yet ours and inside the runtime directory that only we may enter:
    // made private, by its descriptor, so that it is the folder just checked.
    if ((status.st_mode & 077) != 0 && ::fchmod(m_folder.get(), PrivateMode) != 0)
        return describeError(m_path + " is open to others (mode " + octal(status.st_mode)
                                 + ") and cannot be made private",
                             errno);
    return {};
}

std::string PrivateFolder::lock()
{
    // No O_TRUNC here: the lock is not held yet, and truncating would erase the PID of a live
    // owner.
    FileDescriptor file(::openat(m_folder.get(), LockName,
                                 O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!file.valid())
        return describeError("cannot open " + m_path + "/" + LockName, errno);
    // The PID is written into it: never through another name into some other file.
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        return describeError("cannot open " + m_path + "/" + LockName, errno);
    if (!S_ISREG(status.st_mode) || status.st_uid != ::getuid() || status.st_nlink != 1)
        return m_path + "/" + LockName + " is not a plain file of this user with one name";
    // flock belongs to the open file, not the process, so a second PrivateFolder on the same path
    // in this process is refused too.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return describeError("cannot lock " + m_path + "/" + LockName, errno);
        const long holder = holderOf(file.get());
        return m_path + " is kept by another running copy"
               + (holder ? " (PID " + std::to_string(holder) + ")" : std::string());
    }
    // Only for the message of a copy that finds it held: the lock itself says who owns.
    const std::string pid = std::to_string(::getpid()) + '\n';
    // Emptied first, since "99\n" written over "12345\n" would leave "99\n45\n". A failure is
    // ignored because ownership doesn't depend on the text.
    if (::ftruncate(file.get(), 0) == 0)
        ::pwrite(file.get(), pid.data(), pid.size(), 0);
    // From here owned() is true, so this stays after every step that can fail.
    m_lock = std::move(file);
    return {};
}

PrivateFolder::Read PrivateFolder::read(std::string_view name, std::size_t maxSize) const
{
    Read result;
    if (!owned())
        return result;
    // Refusals set exists, so a caller can tell them from a missing file. Unlike replace() and
    // remove(), this accepts the lock's name.
    if (!plainName(name)) {
        result.exists = true;
        result.refusal = "it is not a name of a file in " + m_path;
        return result;
    }
    const std::string file(name);
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the file type could be
    // checked.
    const FileDescriptor fd(
        ::openat(m_folder.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return result;
        result.exists = true;
        result.refusal =
            errno == ELOOP ? "it is a symbolic link" : describeError("cannot open it", errno);
        return result;
    }
    result.exists = true;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        result.refusal = describeError("cannot read it", errno);
        return result;
    }
    // The first failed check gives the reason. The type comes first because st_size is a content
    // length only for a plain file; a size equal to maxSize passes.
    if (!S_ISREG(status.st_mode))
        result.refusal = "it is not a plain file";
    else if (status.st_uid != ::getuid())
        result.refusal = "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    else if ((status.st_mode & 077) != 0)
        result.refusal = "it is open to others (mode " + octal(status.st_mode) + ")";
    else if (status.st_nlink != 1)
        result.refusal = "it has other names (" + std::to_string(status.st_nlink) + " links)";
    else if (static_cast<std::size_t>(status.st_size) > maxSize)
        result.refusal = "it is too large (" + std::to_string(status.st_size) + " bytes)";
    if (!result.refusal.empty())
        return result;

    // One byte more than it has, to tell a file that grew while read.
    std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t size = 0;
    // A 10-byte file gets an 11-byte buffer: normally 10 bytes arrive and then 0 ends the loop,
    // while an eleventh byte means growth. A file that shrank is returned with what was left.
    while (size < content.size()) {
        const ssize_t got = ::read(fd.get(), content.data() + size, content.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.refusal = describeError("cannot read it", errno);
            return result;
        }
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    if (size > static_cast<std::size_t>(status.st_size)) {
        result.refusal = "it grew while read";
        return result;
    }
    content.resize(size);
    result.text = std::move(content);
    return result;
}

FileDescriptor PrivateFolder::replace(std::string_view name, std::string_view content,
                                      std::string& error, bool sync) const
{
    if (!owned()) {
        error = "the folder is not ours";
        return {};
    }
    if (!plainName(name) || name == LockName) {
        error = "not a name of a file in " + m_path + " to replace";
        return {};
    }
    const std::string file(name);
    // Replacing "a" deletes any file called "a.new", so that suffix is not free for other names,
    // and two calls for the same name must not overlap.
    const std::string draft = file + ".new";
    // A draft a crash left behind is ours to replace.
    ::unlinkat(m_folder.get(), draft.c_str(), 0);
    // O_EXCL makes sure the draft is a new file, and 0600 lets it pass the mode check in read().
    FileDescriptor fd(::openat(m_folder.get(), draft.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                               0600));
    if (!fd.valid()) {
        error = describeError("open", errno);
        return {};
    }
    // The order matters: with sync, the content reaches the disk before the rename makes it
    // visible under the real name. The first failure skips the rest.
    const char* failed = nullptr;
    if (!WriteAll(fd.get(), content))
        failed = "write";
    else if (sync && ::fsync(fd.get()) != 0)
        failed = "fsync";
    else if (::renameat(m_folder.get(), draft.c_str(), m_folder.get(), file.c_str()) != 0)
        failed = "rename";
    if (failed) {
        // Described before the draft is unlinked, as that call may change errno.
        error = describeError(failed, errno);
        ::unlinkat(m_folder.get(), draft.c_str(), 0);
        return {};
    }
    // The descriptor follows the file through the rename. After another replace() of the same name
    // it still points at the old file, so appends must move to the newer descriptor.
    return fd;
}

std::string PrivateFolder::remove(std::string_view name) const
{
    if (!owned())
        return "the folder is not ours";
    if (!plainName(name) || name == LockName)
        return "not a name of a file in " + m_path + " to remove";
    const std::string file(name);
    // ENOENT counts as success, so removing twice is harmless.
    if (::unlinkat(m_folder.get(), file.c_str(), 0) != 0 && errno != ENOENT)
        return describeError("unlink", errno);
    return {};
}
