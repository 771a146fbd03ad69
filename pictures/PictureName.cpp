#include "pictures/PictureName.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The one entry of dir whose name matches part without regard to case.
bool FindIgnoringCase(const std::string& dir, const std::string& part, std::string& found) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return false;
    int matches = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (SameIgnoringCase(entry, part)) {
            found = entry;
            ++matches;
        }
    }
    ::closedir(d);
    return matches == 1;
}

}  // namespace

std::string ResolvePictureName(const std::string& guidePath, const std::string& name) {
    if (name.empty()) return name;
    // As stored: from the working folder, the way the guide's own program opened it.
    if (Exists(name)) return name;
    std::string rel = name;
    std::replace(rel.begin(), rel.end(), '\\', '/');

    std::string base;
    if (rel[0] != '/') {
        const auto slash = guidePath.find_last_of('/');
        if (slash != std::string::npos) base = guidePath.substr(0, slash + 1);
    }
    const std::string exact = base + rel;
    if (Exists(exact)) return exact;

    // Walk the name folder by folder, matching each part without regard to case.
    std::string dir = base;
    if (rel[0] == '/') dir.assign(1, '/');
    std::size_t pos = rel[0] == '/' ? 1 : 0;
    while (pos <= rel.size()) {
        const std::size_t next = rel.find('/', pos);
        const std::string part = rel.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (!part.empty()) {
            std::string found;
            if (Exists(dir + part)) {
                found = part;
            } else if (!FindIgnoringCase(dir, part, found)) {
                return exact;
            }
            dir += found;
            if (next != std::string::npos) dir += '/';
        }
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return dir;
}
