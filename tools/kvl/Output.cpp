/*
 * Builds names for temporary entries beside a target path and clears away those whose process has
 * ended. TempBeside writes the process number into the name and RemoveStaleTemps reads it back
 * through PidOf, so both must keep the same shape; TempPrefix supplies the part they share. An
 * entry is deleted only when its name, process, owner and file type all pass.
 */
#include "tools/kvl/Output.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

const char* const kTempTag = ".kvl-tmp-";

// Built by appending: GCC 12 at -O3 warns falsely about a literal put before
// a string with +.
std::string TempPrefix(const std::string& path) {
    std::string prefix(1, '.');
    prefix += BaseNameOf(path);
    prefix += kTempTag;
    return prefix;
}

// The process number in a temporary name's rest, "PID-XXXXXX"; 0 when the
// rest is not of that shape.
pid_t PidOf(const std::string& rest) {
    const std::size_t dash = rest.find('-');
    // The rest must be digits, a dash and the six characters mkstemp or mkdtemp fills in:
    // "123-aB3xYz" has its dash at 3 and a size of 10. At most ten digits cannot overflow the long
    // long.
    if (dash == 0 || dash == std::string::npos || dash > 10 || rest.size() != dash + 7) return 0;
    long long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return 0;
        pid = pid * 10 + (rest[i] - '0');
    }
    for (std::size_t i = dash + 1; i < rest.size(); ++i) {
        const char c = rest[i];
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) return 0;
    }
    return pid > 0 && pid <= 0x3fffffff ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 sends nothing and only tests whether the process exists. A failure with EPERM means it
// runs under another user, so only ESRCH counts as gone.
bool Gone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string ParentOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "/a" has its slash at 0 and gives "/", where substr would give an empty string.
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string TempBeside(const std::string& path) {
    std::string name = ParentOf(path);
    name += '/';
    name += TempPrefix(path);
    name += std::to_string(::getpid());
    name += "-XXXXXX";
    return name;
}

void RemoveStaleTemps(const std::string& path) {
    const std::string folder = ParentOf(path);
    const std::string prefix = TempPrefix(path);
    std::vector<std::string> stale;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const pid_t pid = PidOf(name.substr(prefix.size()));
        if (pid == 0 || !Gone(pid)) continue;
        struct stat st {};
        const std::string entry = folder + "/" + name;
        if (::lstat(entry.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        // lstat describes the entry itself, so a symbolic link under such a name is passed over
        // here.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        // Names are collected first and removed after closedir, so the folder does not change
        // while readdir walks it.
        stale.push_back(entry);
    }
    ::closedir(d);
    for (const std::string& entry : stale) {
        std::error_code ec;
        // With ec a failure does not throw, and the remaining entries are still tried.
        std::filesystem::remove_all(entry, ec);  // does not follow symbolic links
    }
}
