// The library: every guide under the folders a reader chose, one row per
// topic in an SQLite FTS5 table, searched all at once. Free of Qt, so that
// kvl's lean front, the viewer, the tests and the benchmarks share it. Guides
// are read only through the guide module (topics/GuideFormat.h).
//
// The database is a cache (it can always be rebuilt from the guides): by
// default $XDG_CACHE_HOME/korval/library.sqlite, in WAL mode so that the
// viewer and kvl read and write it at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace library {

// $XDG_CACHE_HOME/korval/library.sqlite, ~/.cache/korval/library.sqlite when
// XDG_CACHE_HOME is unset or not absolute; empty when neither can be named.
std::string DefaultDatabasePath();

// An open library database. One connection per thread; a database error
// in any call below is thrown as std::runtime_error.
class Database {
public:
    enum class Mode { Create, Existing };
    // Opens (and with Create makes, folders included) the database at path.
    // On failure the result is null and error says why.
    static std::unique_ptr<Database> Open(const std::string& path, Mode mode, std::string& error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    sqlite3* handle() const { return db_; }

private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// ---- indexing -----------------------------------------------------------------------

// A file under the folders that is no guide the library can hold, and why.
struct Skipped {
    std::string path, reason;
};

struct IndexSummary {
    int added = 0, updated = 0, removed = 0, unchanged = 0;
    std::vector<Skipped> skipped;
    bool stopped = false;  // the progress callback asked to stop
};

// Where an indexing run is: `done` of `total` guide files looked at, the last
// one being `path`.
struct IndexProgress {
    int done = 0, total = 0;
    std::string path;
};
// Returns false to stop the run (what is indexed so far stays).
using ProgressFn = std::function<bool(const IndexProgress&)>;

// Brings the library up to date with the folders: every file named *.kvl
// under them (recursively; a symbolically linked folder is followed, each
// folder once) is added when new and read again when its size or modification
// time changed; the guides the database holds under these folders that are
// gone are dropped. A folder that cannot be read, and a file that is not a
// guide, are skipped and named. Each guide is one transaction, so a run that
// is interrupted loses nothing already indexed. Guides under other folders
// are left as they are.
IndexSummary Index(Database& db, const std::vector<std::string>& folders, const ProgressFn& progress = nullptr);

// Drops the guides under a folder (one the reader took out of the library).
int Forget(Database& db, const std::string& folder);

// A folder named as the library keeps it: absolute, symbolic links resolved,
// without a trailing slash; empty when it names no folder.
std::string FolderKey(const std::string& folder);

// ---- what the library holds ---------------------------------------------------------

// A guide's cover: its box column as the guide view lays it out for a pane
// of 3 * kCoverWidth by kCoverHeight pixels, with the third strip of its first
// second-level box that has children open (as the book's cover shows it).
inline constexpr int kCoverWidth = 40, kCoverHeight = 54;
// One box of a cover: its edges (right and bottom exclusive) and colour number.
struct CoverBox {
    std::int16_t left, right, top, bottom, colour;
};

struct GuideEntry {
    std::string path;
    std::string title;  // the first first-level topic's title, UTF-8
    int topics = 0;
    std::vector<CoverBox> cover;  // the first two strips top to bottom, then the third
};
std::vector<GuideEntry> Guides(Database& db);

// ---- search -------------------------------------------------------------------------

// The marks a snippet puts around each matched word.
inline constexpr char kMatchStart = '\x02';
inline constexpr char kMatchEnd = '\x03';

struct Hit {
    std::string guide;   // the guide's path
    int topic = 0;       // the topic's number in its table
    std::string title;   // UTF-8
    std::string snippet; // the words around the match in the text (or the heading), matched words between
                         // kMatchStart and kMatchEnd; for a title hit the text's start (the title if none)
    int tier = 0;        // 0 every word in the title, 1 in the title and heading, 2 elsewhere
};

// The FTS5 query for what a user typed: each blank-separated word quoted as
// an FTS5 string (a double quote inside doubled), so that FTS5's operators
// and syntax (OR, NOT, NEAR, quotes, *, ^, :, parentheses) are words like any
// other; the words are ANDed (a word FTS5 finds no token in, such as "*",
// asks for nothing). Empty when there is no word.
std::string MatchExpression(std::string_view words);

// The topics that hold every word (whole words; case and accents ignored),
// best first: every word in the title before every word in the title or the
// heading before the rest, then by FTS5's bm25 with the columns weighted.
// limit < 0 gives every hit; without snippets each hit's snippet is empty
// (and the search quicker).
enum class Snippets { With, Without };
std::vector<Hit> Search(Database& db, std::string_view words, int limit = -1, Snippets snippets = Snippets::With);

// Text with the marks taken out.
std::string WithoutMarks(std::string_view snippet);

}  // namespace library
