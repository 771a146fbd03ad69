// kvl export: reading the command, the topic tree both outputs follow, and
// putting the output in place whole or not at all.
#include "tools/kvl/Export.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "tools/kvl/Render.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 2;

const char* const kHelp =
    "usage: kvl export GUIDE.kvl -o DIR [--force] [--lang CODE]\n"
    "       kvl export --pdf GUIDE.kvl -o FILE.pdf [--page a4|letter]\n"
    "Writes the guide as a static web site in DIR: index.html shows the topic tree as\n"
    "the viewer's box column, topic-N.html each topic's title, picture and text, with\n"
    "a search over every title and text; it needs no server and no network. DIR is\n"
    "written beside its place and renamed into it; an existing DIR that is not empty\n"
    "is refused unless --force is given. --lang names the guide's language (default en).\n"
    "With --pdf, writes a book instead: a cover with the box column, the contents with\n"
    "page numbers, then every topic in tree order, with bookmarks that follow the tree;\n"
    "A4 unless --page letter; the book is dated with the guide's last change (or with\n"
    "SOURCE_DATE_EPOCH), so the same guide gives the same bytes.\n"
    "A picture that is missing or unreadable is left out with a warning.\n"
    "Exit status: 0 done, 2 an error (nothing is written then).\n";

int Fail(const std::string& what) {
    std::cerr << "kvl: " << what << "\n";
    return kFailed;
}

bool ValidLang(const std::string& lang) {
    // A language tag's shape: letters, then parts of letters and digits after "-".
    if (lang.empty() || lang.size() > 35) return false;
    std::size_t part = 0;
    for (std::size_t i = 0; i <= lang.size(); ++i) {
        if (i == lang.size() || lang[i] == '-') {
            if (part == 0 || part > 8) return false;
            part = 0;
            continue;
        }
        const char c = lang[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0 && lang.find('-') < i)) return false;
        ++part;
    }
    return true;
}

// A signal that arrives while the site is written ends the export between
// two files, so that the temporary folder can be removed first.
volatile std::sig_atomic_t gInterrupted = 0;

void NoteSignal(int sig) { gInterrupted = sig; }

struct SignalGuard {
    using Handler = void (*)(int);
    Handler old[3];
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    SignalGuard() {
        for (int i = 0; i < 3; ++i) old[i] = std::signal(kSignals[i], NoteSignal);
    }
    ~SignalGuard() {
        for (int i = 0; i < 3; ++i) std::signal(kSignals[i], old[i]);
        if (gInterrupted != 0) std::raise(gInterrupted);
    }
};

void RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string Parent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

void PrintWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) std::cerr << "kvl: warning: " << w << "\n";
}

int ExportSite(const std::string& guidePath, const std::string& dir, bool force, const std::string& lang) {
    struct stat st {};
    bool exists = false;
    if (::lstat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return Fail(dir + ": exists and is not a folder");
        exists = true;
        std::error_code ec;
        const bool empty = std::filesystem::is_empty(dir, ec);
        if (ec) return Fail(dir + ": " + ec.message());
        if (!empty && !force) return Fail(dir + ": is not empty; --force replaces it");
    }
    GuideContent guide;
    std::string error;
    if (!ReadGuideContent(guidePath, guide, error)) return Fail(error);

    const std::string parent = Parent(dir);
    std::string temp = parent + "/." + BaseName(dir) + ".kvl-XXXXXX";
    if (::mkdtemp(temp.data()) == nullptr) return Fail(dir + ": " + std::strerror(errno));
    // A site is read by others (a web server): the folder gets the mode a new
    // folder gets, not mkdtemp's private one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp.c_str(), 0777 & ~mask);

    std::vector<std::string> warnings;
    bool written;
    {
        SignalGuard guard;
        written = WriteSite(guide, temp, lang, warnings, error);
        if (gInterrupted != 0) {
            written = false;
            error = "interrupted";
        }
        if (written) {
            if (!exists || !force) {
                // A new name, or an empty folder that rename replaces.
                if (::rename(temp.c_str(), dir.c_str()) != 0) {
                    written = false;
                    error = dir + ": " + std::strerror(errno);
                }
            } else {
                // The old folder steps aside, the new one takes its name, the old one goes.
                std::string old = parent + "/." + BaseName(dir) + ".kvl-old-XXXXXX";
                if (::mkdtemp(old.data()) == nullptr || ::rename(dir.c_str(), old.c_str()) != 0) {
                    written = false;
                    error = dir + ": " + std::strerror(errno);
                    ::rmdir(old.c_str());
                } else if (::rename(temp.c_str(), dir.c_str()) != 0) {
                    written = false;
                    error = dir + ": " + std::strerror(errno);
                    ::rename(old.c_str(), dir.c_str());
                } else {
                    RemoveTree(old);
                }
            }
        }
        if (!written) RemoveTree(temp);
    }
    PrintWarnings(warnings);
    if (!written) return Fail(error);
    std::cerr << "kvl: " << dir << ": " << guide.topics.size() << " topics\n";
    return kDone;
}

int ExportBook(const std::string& guidePath, const std::string& out, bool letter) {
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(out + ": is a folder");
    GuideContent guide;
    std::string error;
    if (!ReadGuideContent(guidePath, guide, error)) return Fail(error);
    QByteArray pdf;
    std::vector<std::string> warnings;
    const bool made = MakeBook(guide, letter, pdf, warnings, error);
    PrintWarnings(warnings);
    if (!made) return Fail(error);
    if (!WriteWhole(out, pdf.toStdString(), error)) return Fail(error);
    std::cerr << "kvl: " << out << ": " << guide.topics.size() << " topics\n";
    return kDone;
}

}  // namespace

bool ExportInterrupted() { return gInterrupted != 0; }

int Export(const std::vector<std::string>& args) {
    bool pdf = false, force = false;
    std::string guide, out, lang, page;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return kDone;
        } else if (a == "--pdf") {
            pdf = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "-o" && hasValue) {
            out = args[++i];
        } else if (a == "--lang" && hasValue) {
            lang = args[++i];
        } else if (a == "--page" && hasValue) {
            page = args[++i];
        } else if ((a.empty() || a[0] != '-') && guide.empty()) {
            guide = a;
        } else {
            return Fail("export: unexpected " + a + "\n" + kHelp);
        }
    }
    if (guide.empty() || out.empty()) return Fail(std::string("export takes GUIDE.kvl and -o OUTPUT\n") + kHelp);
    if (pdf) {
        if (!lang.empty() || force) return Fail("export --pdf takes neither --lang nor --force");
        if (!page.empty() && page != "a4" && page != "letter") return Fail("--page takes a4 or letter");
        return ExportBook(guide, out, page == "letter");
    }
    if (!page.empty()) return Fail("--page is for --pdf");
    if (lang.empty()) lang = "en";
    if (!ValidLang(lang)) return Fail("--lang takes a language tag such as en or pt-BR");
    return ExportSite(guide, out, force, lang);
}

TopicTree BuildTree(const GuideContent& guide) {
    TopicTree tree;
    const auto& topics = guide.topics;
    std::vector<bool> placed(topics.size(), false);
    auto add = [&](std::size_t topic, int parent, bool boxless) {
        const int index = static_cast<int>(tree.entries.size());
        tree.entries.push_back({topic, parent < 0 ? 0 : tree.entries[static_cast<std::size_t>(parent)].depth + 1,
                                parent, {}, boxless});
        if (parent >= 0) tree.entries[static_cast<std::size_t>(parent)].children.push_back(index);
        placed[topic] = true;
        return index;
    };
    std::vector<std::size_t> first, second;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        if (topics[i].level == 1) first.push_back(i);
        if (topics[i].level == 2) second.push_back(i);
    }
    // The children of a second-level topic: what its third strip shows, each
    // topic once (a number that stands twice opens the same strip).
    auto addSecond = [&](std::size_t topic, int parent) {
        const int entry = add(topic, parent, false);
        for (std::size_t i = 0; i < topics.size(); ++i) {
            if (!placed[i] && topics[i].level != 1 && topics[i].level != 2 && topics[i].parent == topics[topic].id) {
                add(i, entry, false);
            }
        }
    };
    for (std::size_t k = 0; k < first.size(); ++k) {
        const int entry = add(first[k], -1, false);
        if (k == 0) {
            for (std::size_t s : second) addSecond(s, entry);
        }
    }
    if (first.empty()) {
        for (std::size_t s : second) addSecond(s, -1);
    }
    for (std::size_t i = 0; i < topics.size(); ++i) {
        if (!placed[i]) add(i, -1, true);
    }
    return tree;
}

QString GuideName(const GuideContent& guide) {
    for (const GuideTopic& t : guide.topics) {
        if (t.level == 1 && !ShownTitle(t.title).isEmpty()) return ShownTitle(t.title);
    }
    if (!guide.topics.empty() && !ShownTitle(guide.topics.front().title).isEmpty()) {
        return ShownTitle(guide.topics.front().title);
    }
    return QString::fromLocal8Bit(BaseName(guide.path).c_str());
}
