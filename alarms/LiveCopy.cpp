#include "LiveCopy.h"

#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The executable's path; an upgrade that replaced the file adds " (deleted)" to the old
// copy's, which is still this program.
std::string executableOf(const std::string& process)
{
    char path[PATH_MAX];
    const ssize_t size = ::readlink((process + "/exe").c_str(), path, sizeof path);
    if (size <= 0 || size == sizeof path)
        return {};
    std::string executable(path, static_cast<std::size_t>(size));
    constexpr std::string_view deleted = " (deleted)";
    if (executable.ends_with(deleted))
        executable.resize(executable.size() - deleted.size());
    return executable;
}

} // namespace

bool IsLiveCopy(pid_t pid)
{
    if (pid <= 0 || pid == ::getpid())
        return false;
    const std::string process = "/proc/" + std::to_string(pid);
    struct stat status {};
    if (::stat(process.c_str(), &status) != 0 || status.st_uid != ::getuid())
        return false;
    // A zombie has no executable any more: it is gone as far as its alarms go.
    const std::string executable = executableOf(process);
    return !executable.empty() && executable == executableOf("/proc/self");
}
