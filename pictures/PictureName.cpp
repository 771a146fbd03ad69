#include "pictures/PictureName.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include <QString>

#include "toolkit/Charset.h"

namespace {

bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

bool HasHighBytes(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (HasHighBytes(a) || HasHighBytes(b)) {
        // Names past ASCII compare as UTF-8 text ("CAFÉ.JPG" is "café.jpg").
        return QString::fromUtf8(a).compare(QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
    }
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

// The lookup from the guide's folder: the exact name, then folder by folder
// without regard to letter case.
std::string ResolveFromGuideFolder(const std::string& guidePath, const std::string& name) {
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

std::string Resolve(const std::string& guidePath, const std::string& name, bool workingFolder) {
    if (name.empty()) return name;
    // As stored: from the working folder, the way the guide's own program opened it.
    if (workingFolder && Exists(name)) return name;
    const std::string stored = ResolveFromGuideFolder(guidePath, name);
    if (Exists(stored) || !HasHighBytes(name)) return stored;
    // A guide keeps names in Windows-1252; the file may carry the UTF-8 form.
    const std::string utf8 = Cp1252ToUtf8(name);
    if (workingFolder && Exists(utf8)) return utf8;
    const std::string found = ResolveFromGuideFolder(guidePath, utf8);
    return Exists(found) ? found : stored;
}

}  // namespace

std::string ResolvePictureName(const std::string& guidePath, const std::string& name) {
    return Resolve(guidePath, name, true);
}

std::string ResolvePictureBesideGuide(const std::string& guidePath, const std::string& name) {
    return Resolve(guidePath, name, false);
}

bool PictureOutsideGuideFolder(const std::string& guidePath, const std::string& path) {
    const auto slash = guidePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : guidePath.substr(0, slash == 0 ? 1 : slash);
    char* root = ::realpath(folder.c_str(), nullptr);
    char* real = ::realpath(path.c_str(), nullptr);
    bool outside = false;
    if (real != nullptr) {
        if (root == nullptr) {
            outside = true;
        } else {
            const std::string r = root, p = real;
            const std::string prefix = r == "/" ? r : r + "/";
            outside = p.compare(0, prefix.size(), prefix) != 0;
        }
    }
    std::free(root);
    std::free(real);
    return outside;
}
