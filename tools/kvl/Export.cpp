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

#include <QCryptographicHash>
#include <QFile>
#include <map>
#include <set>

#include "pictures/PictureName.h"
#include "tools/kvl/Output.h"
#include "tools/kvl/Render.h"

namespace {

// Turns the arguments of one command into a folder of web pages or a PDF. Export checks the
// arguments, reads the guide into a GuideContent and hands it to ExportSite or ExportBook, which
// share the picture rules, the clash check and the list of warnings. A site is built in a
// temporary folder and takes its final name by a rename, under signal handlers that only set a
// flag. The marker text of SiteMarker, read back by ParseSiteMarker, lets a later --force
// recognise an unchanged site. BuildTree and GuideName derive the tree and the title from the flat
// list of topics.
constexpr int kDone = 0;
constexpr int kFailed = 2;

const char* const kHelp =
    "usage: kvl export GUIDE.kvl -o DIR [--force] [--lang CODE] [--allow-outside-pictures]\n"
    "       kvl export --pdf GUIDE.kvl -o FILE.pdf [--page a4|letter] [--allow-outside-pictures]\n"
    "Writes the guide as a static web site in DIR: index.html shows the topic tree as\n"
    "the viewer's box column, topic-N.html each topic's title, picture and text, with\n"
    "a search over every title and text; it needs no server and no network. DIR is\n"
    "written beside its place and renamed into it; an existing DIR that is not empty\n"
    "is refused, and --force replaces it only when it holds nothing but a site an\n"
    "earlier export wrote, unchanged. --lang names the guide's language (default en).\n"
    "With --pdf, writes a book instead: a cover with the box column, the contents with\n"
    "page numbers, then every topic in tree order, with bookmarks that follow the tree;\n"
    "A4 unless --page letter; the book is dated with the guide's last change (or with\n"
    "SOURCE_DATE_EPOCH), so the same guide gives the same bytes.\n"
    "Pictures are looked for beside the guide only. A picture that is missing or\n"
    "unreadable is left out with a warning, and so is one whose real path lies outside\n"
    "the guide's folder (a guide from someone else naming your own files) unless\n"
    "--allow-outside-pictures is given. The output is never the guide, its folder or a\n"
    "picture it shows; the book is written only to a new file or over a regular one.\n"
    "Exit status: 0 done, 2 an error (nothing is written then).\n";

// Returns the failure status so that a caller can report and leave in one statement.
int Fail(const std::string& what) {
    std::cerr << "kvl: " << what << "\n";
    return kFailed;
}

bool ValidLang(const std::string& lang) {
    // A language tag's shape: letters, then parts of letters and digits after "-".
    if (lang.empty() || lang.size() > 35) return false;
    std::size_t part = 0;
    // Runs one step past the end so that the last part is checked like those closed by a "-". For
    // "pt-BR" the count is 2 at the hyphen and 2 at the end, which passes; "en-" ends with a count
    // of 0 and fails.
    for (std::size_t i = 0; i <= lang.size(); ++i) {
        if (i == lang.size() || lang[i] == '-') {
            if (part == 0 || part > 8) return false;
            part = 0;
            continue;
        }
        const char c = lang[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        // Digits count only after the first hyphen: "es-419" passes, "e2" does not. Without a
        // hyphen find gives npos, which is never below i.
        if (!letter && !(digit && i > 0 && lang.find('-') < i)) return false;
        ++part;
    }
    return true;
}

// A signal that arrives while the site is written ends the export between
// two files, so that the temporary folder can be removed first.
volatile std::sig_atomic_t gInterrupted = 0;

// Does nothing but store the number, since little else is allowed in a signal handler; ordinary
// code looks at the flag later.
void NoteSignal(int sig) { gInterrupted = sig; }

// Catches the three signals for the length of a scope and puts the previous handlers back at its
// end.
struct SignalGuard {
    using Handler = void (*)(int);
    Handler old[3];
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    SignalGuard() {
        for (int i = 0; i < 3; ++i) old[i] = std::signal(kSignals[i], NoteSignal);
    }
    ~SignalGuard() {
        for (int i = 0; i < 3; ++i) std::signal(kSignals[i], old[i]);
        // Raised again only after the old handlers are back, so the signal has the effect it would
        // have had without the guard. Whatever must be cleaned up first has to happen inside the
        // guard's scope.
        if (gInterrupted != 0) std::raise(gInterrupted);
    }
};

// Removal is best effort: the error code overload keeps a failure from throwing, and the result is
// dropped. Symbolic links in the tree are removed, not followed.
void RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void PrintWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) std::cerr << "kvl: warning: " << w << "\n";
}

// The real path of a file or folder, or "" when it has none.
std::string RealPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result itself, so it has to be freed here. It
    // fails for a path that does not exist.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out = real;
    std::free(real);
    return out;
}

// True when inner is outer or lies in outer's tree (both real paths).
bool Within(const std::string& inner, const std::string& outer) {
    // An empty string stands for a path that could not be resolved and must match nothing.
    if (inner.empty() || outer.empty()) return false;
    if (inner == outer) return true;
    // The added slash makes the comparison stop at a folder boundary: "/a/guide2" does not lie in
    // "/a/guide". The root already ends in a slash.
    const std::string prefix = outer == "/" ? outer : outer + "/";
    return inner.compare(0, prefix.size(), prefix) == 0;
}

// The pictures of the guide as an export looks them up, each name once.
std::vector<std::pair<std::string, std::string>> PicturePaths(const GuideContent& guide) {
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> seen;
    for (const GuideTopic& t : guide.topics) {
        // The set only answers whether a name was seen; the vector keeps the order of first use.
        if (t.picture.empty() || !seen.insert(t.picture).second) continue;
        out.emplace_back(t.picture, TopicPicturePath(guide.path, t.picture, guide.lookup));
    }
    return out;
}

// A guide received from someone else may name the reader's own files (an
// absolute path, "../", a symbolic link beside the guide). Such pictures are
// left out, all named in one warning, unless the user allows them.
void LeaveOutOutsidePictures(GuideContent& guide, std::vector<std::string>& warnings) {
    std::vector<std::string> outside;
    for (const auto& [name, path] : PicturePaths(guide)) {
        struct stat st {};
        // A path that stat cannot reach is not counted here, so a missing picture keeps its name
        // in the guide and stays out of this warning.
        if (::stat(path.c_str(), &st) == 0 && PictureOutsideGuideFolder(guide.path, path)) outside.push_back(name);
    }
    if (outside.empty()) return;
    std::string list;
    for (const std::string& name : outside) {
        list += (list.empty() ? "" : ", ") + name;
        // PicturePaths gives a name once though several topics may share it, so all of them are
        // cleared. Later calls of PicturePaths then pass over the picture.
        for (GuideTopic& t : guide.topics) {
            if (t.picture == name) t.picture.clear();
        }
    }
    warnings.push_back(guide.path + ": " + std::to_string(outside.size()) +
                       (outside.size() == 1 ? " picture lies" : " pictures lie") +
                       " outside the guide's folder and " + (outside.size() == 1 ? "is" : "are") +
                       " left out (--allow-outside-pictures takes them): " + list);
}

// Why out may not be written for this guide: it is the guide, its folder or a
// folder holding it, or a picture the guide uses. Empty when it may.
std::string OutputClash(const GuideContent& guide, const std::string& out) {
    const std::string real = RealPath(out);
    // A target that does not exist yet cannot be the guide, its folder or one of its pictures.
    if (real.empty()) return {};
    if (real == RealPath(guide.path)) return out + ": is the guide itself";
    // The target plays the outer part here. For a guide /a/b/g.kvl both /a/b and /a are refused,
    // while /a/b/site is allowed.
    if (Within(RealPath(ParentOf(guide.path)), real)) return out + ": holds the guide " + guide.path;
    for (const auto& [name, path] : PicturePaths(guide)) {
        if (real == RealPath(path)) return out + ": is the picture " + name + " that the guide shows";
    }
    return {};
}

// Whether a folder may be replaced by --force: it is empty, or it holds only
// what an earlier export wrote there, unchanged (its marker lists each file
// with its SHA-256). What else is in it is named in inTheWay.
bool ReplaceableSite(const std::string& dir, std::string& inTheWay) {
    std::map<std::string, std::string> written;  // file or folder ("name/") -> hash ("" for a folder)
    bool marked = false;
    {
        const std::string marker = dir + "/" + kSiteMarker;
        struct stat st {};
        // With lstat a symbolic link in the marker's place is not read. The file is loaded whole,
        // so one of 16 MiB (16 << 20 bytes) or more is treated as if there were no marker.
        if (::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (16 << 20)) {
            QFile f(QString::fromStdString(marker));
            if (f.open(QIODevice::ReadOnly)) marked = ParseSiteMarker(f.readAll(), written);
        }
    }
    std::vector<std::string> foreign;
    std::error_code ec;
    const std::filesystem::path root(dir);
    // The walk does not enter symbolic links to folders. An error in it ends the loop with ec set,
    // and the check below then refuses the folder, because part of it may not have been seen.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = std::filesystem::relative(it->path(), root, ec).generic_string();
        if (ec) break;
        if (rel == kSiteMarker && marked) continue;
        // is_directory follows links, so a link to a folder needs the second test. Real folders
        // are looked up with a trailing slash, the form the marker uses for them.
        const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
        const auto known = written.find(folder ? rel + "/" : rel);
        // A marker that failed to parse may have left some entries in written; asking for marked
        // as well keeps them from counting.
        bool ours = marked && known != written.end();
        if (ours && !folder) {
            const bool regular = it->is_regular_file(ec) && !it->is_symlink(ec);
            QFile f(QString::fromStdString(it->path().string()));
            // The order matters: only a regular file is opened and read, and its hash is compared
            // only once it is open. A file that cannot be opened counts as foreign.
            ours = regular && f.open(QIODevice::ReadOnly) &&
                   QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString() ==
                       known->second;
        }
        if (!ours) {
            foreign.push_back(rel + (folder ? "/" : ""));
            // A foreign folder is named once and its contents are skipped, so they do not fill the
            // list.
            if (folder) it.disable_recursion_pending();
        }
    }
    if (ec) {
        inTheWay = dir + ": " + ec.message();
        return false;
    }
    // Only what was found is judged. A file that the marker lists but that has since been deleted
    // does not prevent the replacement.
    if (foreign.empty()) return true;
    std::string list;
    // The message names at most five entries: with seven foreign ones it lists five and adds "and
    // 2 more".
    for (std::size_t i = 0; i < foreign.size() && i < 5; ++i) list += (i == 0 ? "" : ", ") + foreign[i];
    if (foreign.size() > 5) list += " and " + std::to_string(foreign.size() - 5) + " more";
    inTheWay = dir + ": holds " + list + (marked ? ", which kvl export did not write or which changed since"
                                                 : ", and no site written by kvl export") +
               "; --force replaces only an empty folder or a site kvl export wrote; nothing was changed";
    return false;
}

// Makes all checks on an existing target first, then writes the site into a temporary folder and
// swaps it in. The warnings are a copy of the caller's, to which WriteSite can add, and they are
// printed whether or not the export succeeds.
int ExportSite(GuideContent& guide, const std::string& dir, bool force, const std::string& lang,
               std::vector<std::string> warnings) {
    struct stat st {};
    bool exists = false;
    // lstat looks at the name itself, so a link to a folder is seen as a link. When it fails, the
    // target is taken as new and none of these checks apply.
    if (::lstat(dir.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return Fail(dir + ": is a symbolic link; name the folder itself");
        if (!S_ISDIR(st.st_mode)) return Fail(dir + ": exists and is not a folder");
        exists = true;
        if (const std::string clash = OutputClash(guide, dir); !clash.empty()) return Fail(clash);
        std::error_code ec;
        const bool empty = std::filesystem::is_empty(dir, ec);
        if (ec) return Fail(dir + ": " + ec.message());
        if (!empty && !force) return Fail(dir + ": is not empty; --force replaces a site kvl export wrote");
        std::string inTheWay;
        if (!empty && !ReplaceableSite(dir, inTheWay)) return Fail(inTheWay);
    }
    // Comes after the refusals above, one of which tells the user that nothing was changed.
    RemoveStaleTemps(dir);
    std::string temp = TempBeside(dir);
    // mkdtemp writes the name it chose into the string's own buffer, so temp holds the real folder
    // name from here on.
    if (::mkdtemp(temp.data()) == nullptr) return Fail(dir + ": " + std::strerror(errno));
    // A site is read by others (a web server): the folder gets the mode a new
    // folder gets, not mkdtemp's private one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp.c_str(), 0777 & ~mask);

    std::string error;
    bool written;
    {
        // The guard covers the writing, the swap and the removal of the temporary folder. A signal
        // is therefore raised again only once that folder has been dealt with.
        SignalGuard guard;
        written = WriteSite(guide, temp, dir, lang, warnings, error);
        // A signal noted by now counts as a failure even if WriteSite succeeded, so the swap is
        // not begun. One that arrives later lets the swap finish.
        if (gInterrupted != 0) {
            written = false;
            error = "interrupted";
        }
        if (written) {
            if (!exists) {
                // A new name: rename does not replace anything that appeared meanwhile but an empty folder.
                if (::rename(temp.c_str(), dir.c_str()) != 0) {
                    written = false;
                    error = dir + ": " + std::strerror(errno);
                }
            } else {
                // The old folder steps aside, the new one takes its name, the old one goes.
                std::string old = TempBeside(dir);
                // mkdtemp reserves an unused name as an empty folder, which rename may replace
                // with the old site.
                if (::mkdtemp(old.data()) == nullptr || ::rename(dir.c_str(), old.c_str()) != 0) {
                    written = false;
                    error = dir + ": " + std::strerror(errno);
                    ::rmdir(old.c_str());
                } else if (::rename(temp.c_str(), dir.c_str()) != 0) {
                    written = false;
                    // The reason is taken before the old folder gets its name back, since that
                    // second rename could change errno.
                    error = dir + ": " + std::strerror(errno);
                    ::rename(old.c_str(), dir.c_str());
                } else {
                    // The old site is deleted only when the new one already stands under its name.
                    RemoveTree(old);
                }
            }
        }
        // After a successful swap the temporary name no longer exists; failures to write or
        // rename, and interruptions, end here.
        if (!written) RemoveTree(temp);
    }
    PrintWarnings(warnings);
    if (!written) return Fail(error);
    std::cerr << "kvl: " << dir << ": " << guide.topics.size() << " topics\n";
    return kDone;
}

int ExportBook(GuideContent& guide, const std::string& out, bool letter, std::vector<std::string> warnings) {
    struct stat st {};
    // Only an existing target is checked; a name that is free goes straight on to making the book.
    if (::lstat(out.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return Fail(out + ": is a folder");
        if (S_ISLNK(st.st_mode)) return Fail(out + ": is a symbolic link; the book is written only to a new file or over a regular one");
        if (!S_ISREG(st.st_mode)) return Fail(out + ": is not a regular file; the book is written only to a new file or over a regular one");
        if (const std::string clash = OutputClash(guide, out); !clash.empty()) return Fail(clash);
    }
    std::string error;
    QByteArray pdf;
    // The book is made completely in memory first, so a guide that cannot be turned into one
    // leaves an existing file as it was.
    const bool made = MakeBook(guide, letter, pdf, warnings, error);
    PrintWarnings(warnings);
    if (!made) return Fail(error);
    if (!WriteWhole(out, pdf.toStdString(), error)) return Fail(error);
    std::cerr << "kvl: " << out << ": " << guide.topics.size() << " topics\n";
    return kDone;
}

}  // namespace

// Gives code outside this file access to the flag, so that a long write can stop early. The flag
// is set only while a SignalGuard exists and is never cleared.
bool ExportInterrupted() { return gInterrupted != 0; }

// Renaming the marker would make --force refuse the sites written under the old name, since
// ReplaceableSite would find no marker in them.
const char* const kSiteMarker = ".kvl-export";

namespace {
// ParseSiteMarker compares this line exactly, so any change to the wording makes existing sites
// unrecognisable to --force.
const char* const kMarkerHeader = "kvl export: the files of this site, each with its SHA-256";
}

// Writes a header line, then one line per folder and per file. The names must not be empty, and a
// name ending in "/" stands for a folder without content of its own.
QByteArray SiteMarker(const std::vector<std::pair<std::string, QByteArray>>& files) {
    QByteArray out = QByteArray(kMarkerHeader) + "\n";
    std::set<std::string> folders;
    for (const auto& [name, bytes] : files) {
        // Takes each leading part that ends in a slash: "a/b/c.png" yields "a/" and "a/b/". The
        // set keeps a folder shared by several files to one line.
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            if (folders.insert(name.substr(0, slash + 1)).second) {
                out += "folder  " + QByteArray::fromStdString(name.substr(0, slash + 1)) + "\n";
            }
        }
        // The loop above has already written the line of such a folder.
        if (name.back() == '/') continue;
        out += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "  " +
               QByteArray::fromStdString(name) + "\n";
    }
    return out;
}

// Refuses the whole marker at the first line that does not fit. Entries from the lines before it
// stay in files, so a caller must not use the map after false.
bool ParseSiteMarker(const QByteArray& marker, std::map<std::string, std::string>& files) {
    const QList<QByteArray> lines = marker.split('\n');
    if (lines.isEmpty() || lines.front() != kMarkerHeader) return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // The newline that ends the last line makes split return an empty piece at the end.
        if (line.isEmpty()) continue;
        // Splits at the first double blank, so a name may itself contain one. A missing gap (-1)
        // or an empty first field (0) is refused.
        const qsizetype gap = line.indexOf("  ");
        if (gap <= 0) return false;
        const std::string hash = line.left(gap).toStdString();
        const std::string name = line.mid(gap + 2).toStdString();
        if (hash == "folder") {
            if (name.empty() || name.back() != '/') return false;
            files[name] = "";
        } else {
            // A SHA-256 is 32 bytes, hence 64 hex digits. The digits themselves are not checked; a
            // wrong one simply matches no file.
            if (hash.size() != 64 || name.empty() || name.back() == '/') return false;
            files[name] = hash;
        }
    }
    return true;
}

int Export(const std::vector<std::string>& args) {
    bool pdf = false, force = false, outside = false;
    std::string guide, out, lang, page;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but stands last matches none of its branches and is
        // reported as unexpected, as in "export g.kvl -o".
        const bool hasValue = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return kDone;
        } else if (a == "--pdf") {
            pdf = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--allow-outside-pictures") {
            outside = true;
        } else if (a == "-o" && hasValue) {
            out = args[++i];
        } else if (a == "--lang" && hasValue) {
            lang = args[++i];
        } else if (a == "--page" && hasValue) {
            page = args[++i];
        } else if ((a.empty() || a[0] != '-') && guide.empty()) {
            // Only the first argument without a dash is the guide; a second one falls through to
            // the error.
            guide = a;
        } else {
            return Fail("export: unexpected " + a + "\n" + kHelp);
        }
    }
    // An empty string also means "not given", so an empty -o value is refused like a missing one.
    if (guide.empty() || out.empty()) return Fail(std::string("export takes GUIDE.kvl and -o OUTPUT\n") + kHelp);
    if (pdf) {
        // These checks wait until all arguments are read, because --pdf may stand after the
        // options it excludes. The default language is set only for a site, so here lang is
        // non-empty only if the user gave it.
        if (!lang.empty() || force) return Fail("export --pdf takes neither --lang nor --force");
        if (!page.empty() && page != "a4" && page != "letter") return Fail("--page takes a4 or letter");
    } else {
        if (!page.empty()) return Fail("--page is for --pdf");
        if (lang.empty()) lang = "en";
        if (!ValidLang(lang)) return Fail("--lang takes a language tag such as en or pt-BR");
    }
    GuideContent content;
    std::string error;
    if (!ReadGuideContent(guide, content, error)) return Fail(error);
    // The same guide gives the same output wherever it is exported from: its
    // pictures are looked for beside it, never in the working folder.
    content.lookup.workingFolder = false;
    // The lookup settings must be in place before LeaveOutOutsidePictures, which resolves the
    // paths with them.
    content.lookup.outsideGuideFolder = outside;
    std::vector<std::string> warnings;
    if (!outside) LeaveOutOutsidePictures(content, warnings);
    return pdf ? ExportBook(content, out, page == "letter", warnings) : ExportSite(content, out, force, lang, warnings);
}

// Places each topic exactly once, parents before their children. Take A and B of level 1, C of
// level 2 with id 5, D of level 3 with parent 5, and E of level 3 with parent 9, which no
// second-level topic has. The entries are A, C, D, B, E with depths 0, 1, 2, 0, 0, and E is
// boxless.
TopicTree BuildTree(const GuideContent& guide) {
    TopicTree tree;
    const auto& topics = guide.topics;
    std::vector<bool> placed(topics.size(), false);
    // Entries refer to each other by index, since push_back may move them in memory. A parent of
    // -1 makes a root of depth 0.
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
            // When two second-level topics share an id, the first takes the children and the
            // second gets none. A topic whose parent is itself of the third level is not matched
            // here.
            if (!placed[i] && topics[i].level != 1 && topics[i].level != 2 && topics[i].parent == topics[topic].id) {
                add(i, entry, false);
            }
        }
    };
    for (std::size_t k = 0; k < first.size(); ++k) {
        const int entry = add(first[k], -1, false);
        // All second-level topics hang under the first first-level topic; later first-level ones
        // have no children.
        if (k == 0) {
            for (std::size_t s : second) addSecond(s, entry);
        }
    }
    // Without a first-level topic the second-level ones become roots, so their strips are kept.
    if (first.empty()) {
        for (std::size_t s : second) addSecond(s, -1);
    }
    for (std::size_t i = 0; i < topics.size(); ++i) {
        // Whatever no strip reaches is added last as a root, so no topic is lost from the output.
        if (!placed[i]) add(i, -1, true);
    }
    return tree;
}

// Tries the first first-level topic that has a title to show, then the first topic of the guide,
// and last the guide's file name, so a guide without topics still gets a name.
QString GuideName(const GuideContent& guide) {
    for (const GuideTopic& t : guide.topics) {
        if (t.level == 1 && !ShownTitle(t.title).isEmpty()) return ShownTitle(t.title);
    }
    if (!guide.topics.empty() && !ShownTitle(guide.topics.front().title).isEmpty()) {
        return ShownTitle(guide.topics.front().title);
    }
    return QString::fromLocal8Bit(BaseNameOf(guide.path).c_str());
}
