#include "PendingJournal.h"

#include "JournalRecord.h"
#include "LiveCopy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* NewFileName = "pending.new";
// Rewritten when appending passes this: at most 100 alarms of the largest size (3 bytes
// per character of 8 KiB) are 2.5 MiB, so this leaves room for a few hundred lines
// between rewrites and stays under the size refused when reading.
constexpr std::size_t RewriteAt = 6 << 20;

void complain(const std::string& message)
{
    std::fprintf(stderr, "zelvo: %s\n", message.c_str());
}

std::string describeError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The whole file, or an empty string with `complaint` set.
std::string readBounded(int fd, std::string& complaint)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        complaint = describeError("cannot read it", errno);
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        complaint = "it is not a plain file";
        return {};
    }
    if (status.st_uid != ::getuid()) {
        complaint = "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
        return {};
    }
    if (static_cast<std::size_t>(status.st_size) > PendingJournal::MaxFileSize) {
        complaint = "it is too large (" + std::to_string(status.st_size) + " bytes)";
        return {};
    }
    std::string content(PendingJournal::MaxFileSize + 1, '\0');
    std::size_t size = 0;
    while (size < content.size()) {
        const ssize_t got = ::read(fd, content.data() + size, content.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            complaint = describeError("cannot read it", errno);
            return {};
        }
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    // It grew while being read.
    if (size > PendingJournal::MaxFileSize) {
        complaint = "it is too large";
        return {};
    }
    if (size == 0)
        complaint = "it is empty";
    content.resize(size);
    return content;
}

} // namespace

PendingJournal::PendingJournal(std::string directory) : m_directoryPath(std::move(directory)) {}

std::string PendingJournal::RuntimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return {};
    return std::string(runtime) + "/zelvo";
}

std::string PendingJournal::openDirectory()
{
    // Made by us, or an existing one that only we can enter: otherwise another user could
    // plant or read alarms.
    if (::mkdir(m_directoryPath.c_str(), 0700) != 0 && errno != EEXIST)
        return describeError("cannot make " + m_directoryPath, errno);
    m_directory.reset(
        ::open(m_directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_directory.valid())
        return describeError("cannot open " + m_directoryPath, errno);
    struct stat status {};
    if (::fstat(m_directory.get(), &status) != 0)
        return describeError("cannot open " + m_directoryPath, errno);
    if (status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
        m_directory.reset();
        return m_directoryPath + " is not a private directory of this user";
    }
    return {};
}

PendingJournal::Leftover PendingJournal::takeOver()
{
    const std::lock_guard lock(m_mutex);
    Leftover leftover;
    const std::string refused = "pending alarms not kept: ";
    if (m_directoryPath.empty()) {
        m_disabled = true;
        leftover.complaint = refused + "XDG_RUNTIME_DIR is not set";
        return leftover;
    }
    if (const std::string problem = openDirectory(); !problem.empty()) {
        m_disabled = true;
        leftover.complaint = refused + problem;
        return leftover;
    }

    const std::string path = m_directoryPath + '/' + FileName;
    const std::string ignored = "ignored " + path + ": ";
    const FileDescriptor file(
        ::openat(m_directory.get(), FileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ELOOP)
            leftover.complaint = ignored + "it is a symbolic link";
        else if (errno != ENOENT)
            leftover.complaint = ignored + describeError("cannot open it", errno);
        return leftover;
    }
    std::string problem;
    const std::string content = readBounded(file.get(), problem);
    const auto parsed = problem.empty() ? ParseJournal(content) : std::nullopt;
    if (problem.empty() && !parsed)
        problem = "it is not a list of pending alarms";
    if (!problem.empty()) {
        leftover.complaint = ignored + problem;
        return leftover;
    }
    if (IsLiveCopy(parsed->writer)) {
        // Not ours to take: this copy keeps nothing rather than overwrite what the other
        // keeps.
        m_disabled = true;
        leftover.complaint = refused + path + " is kept by a running copy (PID "
                             + std::to_string(parsed->writer) + ")";
        return leftover;
    }
    if (!parsed->stoppedBecause.empty())
        leftover.complaint = "in " + path + " " + parsed->stoppedBecause
                             + ": the alarms before it are shown again, the rest ignored";
    leftover.alarms = parsed->alarms;
    m_kept = parsed->alarms;
    if (m_kept.empty())
        remove();
    else
        rewrite();
    return leftover;
}

void PendingJournal::added(const ReceivedAlarm& alarm)
{
    const std::lock_guard lock(m_mutex);
    if (m_disabled)
        return;
    m_kept.add(alarm);
    if (!m_file.valid() || m_fileSize > RewriteAt)
        rewrite();
    else
        append(FormatJournalRecord({JournalRecord::Kind::Added, alarm}));
}

void PendingJournal::closed(const ReceivedAlarm& alarm)
{
    const std::lock_guard lock(m_mutex);
    if (m_disabled || !m_kept.close(alarm))
        return;
    if (m_kept.empty())
        remove();
    else if (!m_file.valid())
        rewrite();
    else
        append(FormatJournalRecord({JournalRecord::Kind::Closed, alarm}));
}

void PendingJournal::discard()
{
    const std::lock_guard lock(m_mutex);
    if (m_disabled)
        return;
    m_kept = {};
    remove();
    // Nothing is written after a clean end, even by a listener still running.
    m_disabled = true;
}

void PendingJournal::append(const std::string& line)
{
    if (!m_file.valid())
        return;
    if (!writeAll(m_file.get(), line))
        return failed("write");
    m_fileSize += line.size();
    m_failing = false;
}

void PendingJournal::rewrite()
{
    // A new file renamed over the old: a crash at any moment leaves one whole file.
    std::string content = JournalHeader(::getpid());
    for (const ReceivedAlarm& alarm : m_kept.all())
        content += FormatJournalRecord({JournalRecord::Kind::Added, alarm});
    FileDescriptor file(::openat(m_directory.get(), NewFileName,
                                 O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                                 0600));
    if (!file.valid())
        return failed("open");
    if (!writeAll(file.get(), content)) {
        ::unlinkat(m_directory.get(), NewFileName, 0);
        return failed("write");
    }
    if (::renameat(m_directory.get(), NewFileName, m_directory.get(), FileName) != 0) {
        ::unlinkat(m_directory.get(), NewFileName, 0);
        return failed("rename");
    }
    m_file = std::move(file);
    m_fileSize = content.size();
    m_failing = false;
}

void PendingJournal::remove()
{
    m_file.reset();
    m_fileSize = 0;
    if (m_directory.valid() && ::unlinkat(m_directory.get(), FileName, 0) != 0 && errno != ENOENT)
        failed("unlink");
}

void PendingJournal::failed(const char* call)
{
    const int error = errno;
    // The file is left as it was; the next alarm tries again with a whole new one.
    m_file.reset();
    if (std::exchange(m_failing, true))
        return;
    complain(describeError(std::string("cannot keep the pending alarms in ") + m_directoryPath
                               + " (" + call + ")",
                           error));
}
