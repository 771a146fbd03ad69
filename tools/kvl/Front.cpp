// kvl's front: the program a user runs. It answers the library's commands
// (index, search) itself, linking only the guide module, SQLite and the
// header-only JSON writer, so that a search starts in a few milliseconds; every
// other command is the full tool's (Qt, the pictures, the exports), which it
// runs in its place with the same arguments.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "library/Library.h"
#include "topics/Cp1252.h"
#include "tools/kvl/Usage.h"

namespace {

// Exit statuses of index and search. Bad arguments, a missing folder, a database error and a
// failed write all end in kUsage; skipped files or a search without hits still end in kOk.
enum Status { kOk = 0, kUsage = 2 };

const char* const kIndexHelp =
    "usage: kvl index [--db FILE] DIR...\n"
    "Adds every guide (*.kvl) under the folders to the library, reads again the\n"
    "ones whose size or time changed and drops the ones gone from them; a file\n"
    "that is no guide is skipped and named. The library is\n"
    "$XDG_CACHE_HOME/korval/library.sqlite unless --db names another file.\n";
const char* const kSearchHelp =
    "usage: kvl search [--db FILE] [--json] [--limit N] [--] WORDS...\n"
    "The topics of the library that hold every word (whole words; case and\n"
    "accents ignored), best first: a title hit, then a heading hit, then the\n"
    "text. One line a topic: GUIDE<TAB>TOPIC<TAB>TITLE; --json gives an array of\n"
    "{guide, topic, title, snippet}, the matched words of the snippet in [ ].\n";

// Everything printed that a guide or a file name gave passes TerminalSafe.
void Print(std::FILE* to, const std::string& text) {
    // The help texts are constants and go out by fputs instead.
    const std::string safe = TerminalSafe(text);
    std::fwrite(safe.data(), 1, safe.size(), to);
}

// For mistakes in the arguments: the message is followed by the command's help. Like Failure, it
// returns the exit status, so callers can return its result directly.
int UsageError(const std::string& what, const char* help) {
    Print(stderr, "kvl: " + what + "\n");
    std::fputs(help, stderr);
    return kUsage;
}

// For arguments that were well formed but could not be carried out: the message stands alone,
// without the help.
int Failure(const std::string& what) {
    Print(stderr, "kvl: " + what + "\n");
    return kUsage;
}

// Options of index and search: --db FILE, and for search --json and --limit N;
// "--" ends them.
struct Options {
    std::string db;
    bool json = false;
    // -1 means no --limit was given; the parser refuses negative numbers, so a user cannot enter
    // it.
    int limit = -1;
    std::vector<std::string> rest;
};

// Options and words may be mixed: "red --json car" sets json and leaves "red" and "car" in rest.
// With search false, --json and --limit are not accepted. On false, error holds the message and o
// may be partly filled.
bool ParseOptions(const std::vector<std::string>& args, bool search, Options& o, std::string& error) {
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" every argument is a word, even "--json". An empty argument and a lone "-"
        // count as words anywhere.
        if (!options || a.empty() || a[0] != '-' || a == "-") {
            o.rest.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (a == "--db" && i + 1 < args.size()) {
            // The increment steps over the value, so the loop does not take it for a word. A
            // repeated --db replaces the earlier one.
            o.db = args[++i];
        } else if (search && a == "--json") {
            o.json = true;
        } else if (search && a == "--limit" && i + 1 < args.size()) {
            char* end = nullptr;
            const long n = std::strtol(args[++i].c_str(), &end, 10);
            // The first test refuses an empty value, the second trailing characters as in "5x".
            // The range test comes before the cast to int, which could otherwise change the
            // number. 0 is accepted.
            if (end == args[i].c_str() || *end != '\0' || n < 0 || n > INT_MAX) {
                error = "--limit takes a number of hits";
                return false;
            }
            o.limit = static_cast<int>(n);
        } else {
            error = a == "--db" || a == "--limit" ? a + " needs a value" : "unknown option " + a;
            return false;
        }
    }
    // The default is looked up only after all options are read; an empty --db value also falls
    // back to it.
    if (o.db.empty()) o.db = library::DefaultDatabasePath();
    if (o.db.empty()) {
        error = "no place for the library: set XDG_CACHE_HOME or HOME, or give --db FILE";
        return false;
    }
    return true;
}

// Runs before ParseOptions, so help is shown even beside an unknown option or without any words.
// It stops at "--", which lets "search -- --help" look for that word.
bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

int IndexCommand(const std::vector<std::string>& args) {
    if (WantsHelp(args)) return std::fputs(kIndexHelp, stdout), kOk;
    Options o;
    std::string error;
    if (!ParseOptions(args, false, o, error)) return UsageError(error, kIndexHelp);
    if (o.rest.empty()) return UsageError("index needs a folder", kIndexHelp);
    for (const std::string& dir : o.rest) {
        // Every folder is checked before the database is opened, so one mistyped name ends the
        // command before any folder is indexed.
        if (library::FolderKey(dir).empty()) return Failure(dir + ": not a folder");
    }
    const auto db = library::Database::Open(o.db, library::Database::Mode::Create, error);
    if (!db) return Failure(error);
    library::IndexSummary sum;
    try {
        sum = library::Index(*db, o.rest);
    } catch (const std::exception& e) {
        return Failure(o.db + ": " + e.what());
    }
    for (const library::Skipped& s : sum.skipped) Print(stdout, s.path + ": skipped: " + s.reason + "\n");
    Print(stdout, std::to_string(sum.added) + " added, " + std::to_string(sum.updated) + " updated, " +
                      std::to_string(sum.removed) + " removed, " + std::to_string(sum.skipped.size()) + " skipped, " +
                      std::to_string(sum.unchanged) + " unchanged\n");
    // Output is buffered, so a full disk may show up only at this flush; without the check the
    // command would report success.
    return std::fflush(stdout) == 0 ? kOk : Failure("cannot write the summary");
}

// The snippet with its matched words between [ and ].
std::string Bracketed(const std::string& snippet) {
    std::string out;
    out.reserve(snippet.size());
    // Each marker is exchanged for one character, so the length stays as reserved.
    for (char c : snippet) out += c == library::kMatchStart ? '[' : c == library::kMatchEnd ? ']' : c;
    return out;
}

int SearchCommand(const std::vector<std::string>& args) {
    if (WantsHelp(args)) return std::fputs(kSearchHelp, stdout), kOk;
    Options o;
    std::string error;
    if (!ParseOptions(args, true, o, error)) return UsageError(error, kSearchHelp);
    if (o.rest.empty()) return UsageError("search needs words", kSearchHelp);
    std::string words;
    for (const std::string& w : o.rest) words += w + " ";
    const auto db = library::Database::Open(o.db, library::Database::Mode::Existing, error);
    if (!db) return Failure(error);
    std::vector<library::Hit> hits;
    try {
        // Only the JSON output carries snippets, so the plain listing does not ask for them.
        hits = library::Search(*db, words, o.limit, o.json ? library::Snippets::With : library::Snippets::Without);
    } catch (const std::exception& e) {
        return Failure(o.db + ": " + e.what());
    }
    if (o.json) {
        // The ordered type keeps the keys as inserted, where the plain one would sort them.
        // Starting from an array makes a search without hits print [] and not null.
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const library::Hit& h : hits) {
            out.push_back({{"guide", h.guide}, {"topic", h.topic}, {"title", h.title}, {"snippet", Bracketed(h.snippet)}});
        }
        // JSON writes control characters as \u escapes; a file name that is
        // not UTF-8 has its bad bytes replaced.
        const std::string text = out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else {
        std::string text;
        for (const library::Hit& h : hits) {
            std::string guide = h.guide, title = h.title;
            // A TAB or line end inside a field would break the line's columns.
            for (std::string* field : {&guide, &title}) {
                // One blank replaces one character, so "A<TAB>B" becomes "A B" and the line keeps
                // its three columns.
                for (char& c : *field) c = c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
            }
            text += guide + "\t" + std::to_string(h.topic) + "\t" + title + "\n";
        }
        Print(stdout, text);
    }
    return std::fflush(stdout) == 0 ? kOk : Failure("cannot write the hits");
}

// The full tool: beside this program in a build folder, or in lib/korval
// beside the bin folder it is installed in.
std::string FullTool() {
    char self[PATH_MAX];
    // readlink writes no terminating zero, so the path is built from the returned length. The link
    // names the real program file, so the tool is found even when kvl is started through a
    // symbolic link.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    std::string dir(self, static_cast<std::size_t>(n));
    // Leaves the folder without its slash: "/opt/bin/kvl" becomes "/opt/bin", and the candidates
    // are then "/opt/bin/kvl-tool" and "/opt/bin/../lib/korval/kvl-tool", tried in that order.
    dir.erase(dir.find_last_of('/'));
    for (const char* candidate : {"/kvl-tool", "/../lib/korval/kvl-tool"}) {
        const std::string path = dir + candidate;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program and command names; min keeps the start from passing the end when no
    // command was given.
    const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "index") return IndexCommand(args);
    if (command == "search") return SearchCommand(args);
    // Any other command, and none at all, goes to the full tool.
    const std::string tool = FullTool();
    if (tool.empty()) return Failure("the rest of kvl (kvl-tool) is not installed beside it");
    ::execv(tool.c_str(), argv);
    // execv returns only when it fails; on success the tool has replaced this process and its exit
    // status is what the caller sees.
    return Failure(tool + ": " + std::strerror(errno));
}
