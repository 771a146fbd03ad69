#include "library/Library.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "topics/Cp1252.h"
#include "topics/GuideFormat.h"
#include "view/GuideView.h"

namespace library {

namespace {

// The layout of the tables; a database of another version is rebuilt.
constexpr int kSchemaVersion = 1;
// A topic's row number is its guide's id times this plus its record's index
// in the table (1 to 99), so that a guide's rows are one range of row numbers.
constexpr sqlite3_int64 kRowsPerGuide = 128;
// A guide is a few kilobytes; a file far larger is none (and is not read whole).
constexpr off_t kMaxGuideBytes = off_t{16} << 20;
// What one row holds at most: the viewer shows a paragraph of about 2 KB, so
// only a hostile file comes near these, and they keep its rows bounded
// (99 records naming one topic whose sections fill the file).
constexpr std::size_t kMaxHeadingBytes = 4096;
constexpr std::size_t kMaxTextBytes = 65536;
// Folders nested deeper than this are not walked (a loop of bind mounts, a
// hostile tree).
constexpr int kMaxDepth = 64;
// How long a writer waits for another one (the viewer and kvl index at once).
constexpr int kBusyMilliseconds = 60000;
// bm25's column weights: title, heading, text, and the topic number (not indexed).
constexpr const char* kRank = "bm25(topics, 10.0, 4.0, 1.0, 0.0)";

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, sql);
}

// A prepared statement; every value is bound, never spliced into the text.
class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK) Fail(db, "prepare");
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, std::string_view text) {
        check(sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Stmt& bind(int i, sqlite3_int64 v) {
        check(sqlite3_bind_int64(s_, i, v));
        return *this;
    }
    Stmt& blob(int i, const void* data, int n) {
        check(sqlite3_bind_blob(s_, i, data, n, SQLITE_TRANSIENT));
        return *this;
    }
    // True while a row is there.
    bool step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail(db_, "step");
        return false;
    }
    void run() {
        step();
        reset();
    }
    void reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    sqlite3_int64 integer(int col) const { return sqlite3_column_int64(s_, col); }
    std::string text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
        return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
    }
    std::string bytes(int col) const {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(s_, col));
        return p == nullptr ? std::string() : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) Fail(db_, "bind");
    }
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

// A write transaction, rolled back unless committed. BEGIN IMMEDIATE takes
// the write lock at once, so two indexers queue instead of failing midway.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { Exec(db_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        Exec(db_, "COMMIT");
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

// A read transaction: one snapshot for all the statements of a search, and
// the WAL's locks taken once instead of by each statement.
class Snapshot {
public:
    explicit Snapshot(sqlite3* db) : db_(db) { Exec(db_, "BEGIN"); }
    ~Snapshot() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

private:
    sqlite3* db_;
};

int UserVersion(sqlite3* db) {
    Stmt s(db, "PRAGMA user_version");
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

void EnsureSchema(sqlite3* db) {
    if (UserVersion(db) == kSchemaVersion) return;
    Transaction t(db);
    if (UserVersion(db) != kSchemaVersion) {  // another process may have made it meanwhile
        Exec(db, "DROP TABLE IF EXISTS topics");
        Exec(db, "DROP TABLE IF EXISTS titles");
        Exec(db, "DROP TABLE IF EXISTS guides");
        // A guide: its path, the stamp it was read at (size, modification time
        // in nanoseconds), its first first-level title, the number of topics
        // and its cover (five bytes a box: its edges and its colour number).
        Exec(db,
             "CREATE TABLE guides(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL, "
             "mtime INTEGER NOT NULL, title TEXT NOT NULL, topics INTEGER NOT NULL, cover BLOB NOT NULL)");
        Exec(db,
             "CREATE VIRTUAL TABLE topics USING fts5(title, heading, text, topic UNINDEXED, "
             "tokenize = 'unicode61 remove_diacritics 2')");
        // Each row's topic number and title again, in a table of their own:
        // a search lists hundreds of them, and a small row is read from one
        // page where the full-text table's row would bring its whole text.
        Exec(db, "CREATE TABLE titles(id INTEGER PRIMARY KEY, topic INTEGER NOT NULL, title TEXT NOT NULL)");
        Exec(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    }
    t.commit();
}

// WAL mode, which lets readers and a writer work at once. Switching a new
// database to it needs the file to itself, and SQLite reports a second
// process opening it meanwhile as busy without waiting: wait here.
void SetWal(sqlite3* db) {
    for (int waited = 0;; waited += 10) {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &s, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        const bool wal = rc == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr &&
                         std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal") == 0;
        sqlite3_finalize(s);
        if (wal) return;
        // Another mode given back (a file system without shared memory) is
        // tried again only briefly.
        const int patience = rc == SQLITE_ROW ? 1000 : kBusyMilliseconds;
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED && rc != SQLITE_ROW) || waited >= patience) {
            Fail(db, "PRAGMA journal_mode = WAL");
        }
        ::usleep(10000);
    }
}

bool MakeFolders(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool EndsWithKvl(const std::string& name) {
    if (name.size() < 5) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".kvl";
}

// The range of paths under a folder: from "folder/" up to (not including)
// "folder0", '0' being the byte after '/'.
std::pair<std::string, std::string> PathsUnder(const std::string& folder) {
    std::string from = folder == "/" ? folder : folder + "/";
    std::string to = from;
    to.back() = static_cast<char>('/' + 1);
    return {from, to};
}

struct Found {
    std::string path;
    sqlite3_int64 size = 0, mtime = 0;
};

using FolderId = std::pair<dev_t, ino_t>;

bool Within(const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(PathsUnder(folder).first, 0) == 0;
}

// Whether a symbolically linked folder leads back into the folders walked:
// to one of them, into one, or to a folder holding one. Those are walked by
// their own paths; following the link would give each guide there a second
// path (and, from a folder inside, a path that changes with the folders given).
bool LeadsBack(const std::string& link, const std::vector<std::string>& roots) {
    char* real = ::realpath(link.c_str(), nullptr);
    if (real == nullptr) return true;
    const std::string target = real;
    std::free(real);
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::string& root) { return Within(target, root) || Within(root, target); });
}

// Every *.kvl file under dir, in name order; each folder (by device and
// inode) walked once, so symbolic links that loop end.
void Walk(const std::string& dir, int depth, const std::vector<std::string>& roots, std::set<FolderId>& seen,
          std::vector<Found>& out, std::vector<Skipped>& skipped) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        skipped.push_back({dir, std::string("the folder cannot be read: ") + std::strerror(errno)});
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = dir == "/" ? "/" + name : dir + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (EndsWithKvl(name)) skipped.push_back({path, std::string("cannot be read: ") + std::strerror(errno)});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            struct stat link {};
            if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && LeadsBack(path, roots)) continue;
            if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
            if (depth >= kMaxDepth) {
                skipped.push_back({path, "the folder is nested too deeply"});
                continue;
            }
            Walk(path, depth + 1, roots, seen, out, skipped);
        } else if (S_ISREG(st.st_mode) && EndsWithKvl(name)) {
            out.push_back({path, static_cast<sqlite3_int64>(st.st_size),
                           static_cast<sqlite3_int64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
        }
    }
}

// A title block as its box shows it, in UTF-8: trailing blanks gone, "@"
// (where a box breaks its title) a blank.
std::string ShownTitle(const char* block) {
    std::string t = block == nullptr ? std::string() : std::string(block);
    std::replace(t.begin(), t.end(), '@', ' ');
    const std::size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    t = t.substr(first, t.find_last_not_of(' ') - first + 1);
    return Cp1252ToUtf8(t);
}

void Append(std::string& to, std::string_view what, std::size_t cap) {
    if (what.empty() || to.size() >= cap) return;
    if (!to.empty()) to += ' ';
    to.append(what.substr(0, cap - std::min(cap, to.size())));
}

// A paragraph as words: "@@" breaks a row in the text pane; between words
// it is a blank.
std::string Unbroken(std::string_view paragraph) {
    std::string out;
    out.reserve(paragraph.size());
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
        if (paragraph[i] == '@' && i + 1 < paragraph.size() && paragraph[i + 1] == '@') {
            out += ' ';
            ++i;
        } else {
            out += paragraph[i];
        }
    }
    return out;
}

struct Row {
    sqlite3_int64 index;  // the record's index in the table
    int topic;
    std::string title, heading, text;
};

struct ReadGuide {
    std::string title;
    std::vector<CoverBox> cover;
    std::vector<Row> rows;
};

// The rows of a guide, read through the guide module as the viewer reads it;
// false with a reason when the file is no guide.
bool ReadRows(const std::string& path, ReadGuide& out, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        reason = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    if (st.st_size > kMaxGuideBytes) {
        reason = "too large to be a guide";
        return false;
    }
    std::string plain;
    if (!guide::ReadPlain(path, plain)) {
        reason = "cannot be read";
        return false;
    }
    if (!guide::HoldsTopicTable(std::string_view(plain))) {
        reason = "not a guide: it holds no topic table";
        return false;
    }
    // The table as the viewer reads it, in a guide view with no window, which
    // also lays out the cover below.
    GuideView view;
    view.ReadGuideBytes(path, plain, guide::LineReader::Bytes::Plain);
    const guide::TopicTexts texts(plain);
    // A number's heading and text, put together once however many records name it.
    std::map<int, std::pair<std::string, std::string>> byNumber;
    for (int i = 1; i <= view.NumTopics; ++i) {
        const Topic& t = view.TopicArray[i];
        Row row{i, t.TopicId, ShownTitle(t.TopicTitle), {}, {}};
        auto known = byNumber.find(t.TopicId);
        if (known == byNumber.end()) {
            std::string heading, text;
            for (const guide::TopicTexts::Section& s : texts.sections(t.TopicId)) {
                if (heading.size() >= kMaxHeadingBytes && text.size() >= kMaxTextBytes) break;
                const std::string shown = guide::ShownHeading(s.heading.c_str());
                const std::size_t first = shown.find_first_not_of(' ');
                Append(heading, first == std::string::npos ? std::string_view() : std::string_view(shown).substr(first),
                       kMaxHeadingBytes);
                Append(text, Unbroken(std::string_view(s.paragraph).substr(0, kMaxTextBytes)), kMaxTextBytes);
            }
            known = byNumber.emplace(t.TopicId, std::make_pair(Cp1252ToUtf8(heading), Cp1252ToUtf8(text))).first;
        }
        row.heading = known->second.first;
        row.text = known->second.second;
        if (out.title.empty() && t.TopicLevel == 1) out.title = row.title;
        out.rows.push_back(std::move(row));
    }
    // The cover: the same view's box column, laid out small.
    view.SetRegions(zRect{0, 0, static_cast<std::int16_t>(3 * kCoverWidth), static_cast<std::int16_t>(kCoverHeight)});
    view.LayOutBoxes();
    view.OpenFirstStrip();
    for (const auto& [boxes, count] : {std::pair{view.BoxesTop, view.NumBoxesTop}, std::pair{view.BoxesLevel3, view.NumBoxesLevel3}}) {
        for (int i = 1; i <= count; ++i) {
            const Box& b = boxes[i];
            out.cover.push_back({b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb, b.BoxColor});
        }
    }
    return true;
}

void DeleteRows(sqlite3* db, sqlite3_int64 id) {
    for (const char* sql : {"DELETE FROM topics WHERE rowid BETWEEN ?1 AND ?2", "DELETE FROM titles WHERE id BETWEEN ?1 AND ?2"}) {
        Stmt(db, sql).bind(1, id * kRowsPerGuide).bind(2, id * kRowsPerGuide + kRowsPerGuide - 1).run();
    }
}

void RemoveGuide(sqlite3* db, sqlite3_int64 id) {
    DeleteRows(db, id);
    Stmt(db, "DELETE FROM guides WHERE id = ?1").bind(1, id).run();
}

enum class Outcome { Added, Updated, Unchanged, Skipped };

// One guide in one transaction: its old rows replaced by what the file holds
// now. A file that is no guide (any more) is dropped from the library.
Outcome IndexGuide(sqlite3* db, const Found& f, std::string& reason) {
    ReadGuide g;
    const bool ok = ReadRows(f.path, g, reason);
    Transaction t(db);
    Stmt known(db, "SELECT id, size, mtime FROM guides WHERE path = ?1");
    known.bind(1, f.path);
    sqlite3_int64 id = 0;
    bool same = false;
    if (known.step()) {
        id = known.integer(0);
        same = known.integer(1) == f.size && known.integer(2) == f.mtime;
    }
    known.reset();
    const bool existed = id != 0;
    // Another indexer may have read this very file meanwhile.
    if (ok && same) {
        t.commit();
        return Outcome::Unchanged;
    }
    if (!ok) {
        if (id != 0) RemoveGuide(db, id);
        t.commit();
        return Outcome::Skipped;
    }
    std::string cover;
    auto byte = [](std::int16_t v) { return static_cast<char>(static_cast<unsigned char>(std::clamp<int>(v, 0, 255))); };
    for (const CoverBox& b : g.cover) {
        for (std::int16_t v : {b.left, b.right, b.top, b.bottom, b.colour}) cover += byte(v);
    }
    if (existed) DeleteRows(db, id);
    // The guide's row, kept (with its id) when it was there.
    Stmt guideRow(db,
                  "INSERT INTO guides(path, size, mtime, title, topics, cover) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                  "ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, "
                  "title = excluded.title, topics = excluded.topics, cover = excluded.cover RETURNING id");
    guideRow.bind(1, f.path)
        .bind(2, f.size)
        .bind(3, f.mtime)
        .bind(4, g.title)
        .bind(5, static_cast<sqlite3_int64>(g.rows.size()))
        .blob(6, cover.data(), static_cast<int>(cover.size()));
    if (!guideRow.step()) Fail(db, "the guide's row");
    id = guideRow.integer(0);
    guideRow.reset();
    Stmt insert(db, "INSERT INTO topics(rowid, title, heading, text, topic) VALUES (?1, ?2, ?3, ?4, ?5)");
    Stmt title(db, "INSERT INTO titles(id, topic, title) VALUES (?1, ?2, ?3)");
    for (const Row& r : g.rows) {
        const sqlite3_int64 rowid = id * kRowsPerGuide + r.index;
        insert.bind(1, rowid).bind(2, r.title).bind(3, r.heading).bind(4, r.text).bind(5, static_cast<sqlite3_int64>(r.topic));
        insert.run();
        title.bind(1, rowid).bind(2, static_cast<sqlite3_int64>(r.topic)).bind(3, r.title);
        title.run();
    }
    t.commit();
    return existed ? Outcome::Updated : Outcome::Added;
}

struct Known {
    sqlite3_int64 id, size, mtime;
};

std::map<std::string, Known> KnownUnder(sqlite3* db, const std::vector<std::string>& folders) {
    std::map<std::string, Known> known;
    Stmt s(db, "SELECT id, path, size, mtime FROM guides WHERE path >= ?1 AND path < ?2");
    for (const std::string& folder : folders) {
        const auto [from, to] = PathsUnder(folder);
        s.bind(1, from).bind(2, to);
        while (s.step()) known[s.text(1)] = {s.integer(0), s.integer(2), s.integer(3)};
        s.reset();
    }
    return known;
}

}  // namespace

std::string DefaultDatabasePath() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache != nullptr && cache[0] == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        return std::string();
    }
    return base + "/korval/library.sqlite";
}

std::unique_ptr<Database> Database::Open(const std::string& path, Mode mode, std::string& error) {
    if (mode == Mode::Create) {
        const std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
            error = path.substr(0, slash) + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (mode == Mode::Create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = path + ": " + (db != nullptr ? sqlite3_errmsg(db) : "cannot be opened");
        if (mode == Mode::Existing) error = path + ": no library there (kvl index DIR... makes one)";
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Database> out(new Database(db));
    try {
        sqlite3_busy_timeout(db, kBusyMilliseconds);
        // Pages of 16 KiB for a new file (an existing one keeps its own): a
        // search reads the scattered rows of its hits, each read a page, and
        // fewer larger pages are read quicker.
        Exec(db, "PRAGMA page_size = 16384");
        SetWal(db);
        Exec(db, "PRAGMA synchronous = NORMAL");
        EnsureSchema(db);
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return nullptr;
    }
    return out;
}

Database::~Database() { sqlite3_close(db_); }

std::string FolderKey(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string key = real;
    std::free(real);
    struct stat st {};
    if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    return key;
}

IndexSummary Index(Database& database, const std::vector<std::string>& folders, const ProgressFn& progress) {
    sqlite3* db = database.handle();
    IndexSummary sum;
    std::vector<std::string> roots;
    std::set<FolderId> seen;
    std::vector<Found> found;
    for (const std::string& folder : folders) {
        const std::string key = FolderKey(folder);
        if (key.empty()) {
            sum.skipped.push_back({folder, "not a folder"});
            continue;
        }
        roots.push_back(key);
    }
    for (const std::string& root : roots) {
        struct stat st {};
        if (::stat(root.c_str(), &st) == 0 && seen.insert({st.st_dev, st.st_ino}).second) {
            Walk(root, 0, roots, seen, found, sum.skipped);
        }
    }
    std::map<std::string, Known> known = KnownUnder(db, roots);
    IndexProgress at;
    at.total = static_cast<int>(found.size());
    for (const Found& f : found) {
        const auto k = known.find(f.path);
        Outcome outcome = Outcome::Unchanged;
        if (k == known.end() || k->second.size != f.size || k->second.mtime != f.mtime) {
            std::string reason;
            outcome = IndexGuide(db, f, reason);
            if (outcome == Outcome::Skipped) sum.skipped.push_back({f.path, reason});
        }
        sum.added += outcome == Outcome::Added;
        sum.updated += outcome == Outcome::Updated;
        sum.unchanged += outcome == Outcome::Unchanged;
        if (k != known.end()) known.erase(k);
        ++at.done;
        at.path = f.path;
        if (progress && !progress(at)) {
            sum.stopped = true;
            return sum;
        }
    }
    // What is left was not found under the folders: gone.
    if (!known.empty()) {
        Transaction t(db);
        for (const auto& [path, k] : known) RemoveGuide(db, k.id);
        t.commit();
        sum.removed = static_cast<int>(known.size());
    }
    return sum;
}

int Forget(Database& database, const std::string& folder) {
    sqlite3* db = database.handle();
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    if (key.empty() || key[0] != '/') return 0;
    const std::map<std::string, Known> known = KnownUnder(db, {key});
    Transaction t(db);
    for (const auto& [path, k] : known) RemoveGuide(db, k.id);
    t.commit();
    return static_cast<int>(known.size());
}

std::vector<GuideEntry> Guides(Database& database) {
    std::vector<GuideEntry> out;
    Stmt s(database.handle(), "SELECT path, title, topics, cover FROM guides ORDER BY path");
    while (s.step()) {
        GuideEntry& g = out.emplace_back();
        g.path = s.text(0);
        g.title = s.text(1);
        g.topics = static_cast<int>(s.integer(2));
        const std::string cover = s.bytes(3);
        auto at = [&cover](std::size_t i) { return static_cast<std::int16_t>(static_cast<unsigned char>(cover[i])); };
        for (std::size_t i = 0; i + 4 < cover.size(); i += 5) {
            g.cover.push_back({at(i), at(i + 1), at(i + 2), at(i + 3), at(i + 4)});
        }
    }
    return out;
}

std::string MatchExpression(std::string_view words) {
    std::string out;
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < words.size()) {
        while (i < words.size() && blank(words[i])) ++i;
        if (i >= words.size()) break;
        if (!out.empty()) out += ' ';
        out += '"';
        for (; i < words.size() && !blank(words[i]); ++i) {
            if (words[i] == '"') out += '"';
            out += words[i];
        }
        out += '"';
    }
    return out;
}

std::vector<Hit> Search(Database& database, std::string_view words, int limit, Snippets snippets) {
    std::vector<Hit> hits;
    const std::string match = MatchExpression(words);
    if (match.empty()) return hits;
    sqlite3* db = database.handle();
    const Snapshot snapshot(db);
    // First the order, from the index alone: the hits of every word in the
    // title, then in the title and heading, then anywhere, each tier by rank;
    // a tier stops as soon as the limit is reached, so a word found in
    // thousands of texts but enough titles ranks only the titles. Then the
    // titles and snippets of the rows kept.
    const std::string tiers[3] = {"{title} : (" + match + ")", "{title heading} : (" + match + ")", match};
    Stmt order(db, std::string("SELECT rowid FROM topics WHERE topics MATCH ?1 ORDER BY ") + kRank + ", rowid LIMIT ?2");
    std::vector<std::pair<sqlite3_int64, int>> rows;
    std::set<sqlite3_int64> taken;
    const auto full = [&] { return limit >= 0 && rows.size() >= static_cast<std::size_t>(limit); };
    for (int tier = 0; tier < 3 && !full(); ++tier) {
        // Enough rows to make up for those an earlier tier took.
        const sqlite3_int64 want = limit < 0 ? -1 : static_cast<sqlite3_int64>(static_cast<std::size_t>(limit) - rows.size() + taken.size());
        order.bind(1, tiers[tier]).bind(2, want);
        while (!full() && order.step()) {
            const sqlite3_int64 rowid = order.integer(0);
            if (taken.insert(rowid).second) rows.emplace_back(rowid, tier);
        }
        order.reset();
    }

    const bool withSnippets = snippets == Snippets::With;
    // The words around the match in the text; where the text holds none, in
    // the heading; where neither does (a title hit), the text's first words,
    // or the title when the topic has no text.
    Stmt detail(db, withSnippets ? "SELECT topic, title, snippet(topics, 2, char(2), char(3), '…', 12), "
                                   "snippet(topics, 1, char(2), char(3), '…', 12), "
                                   "snippet(topics, 0, char(2), char(3), '…', 12) FROM topics "
                                   "WHERE topics MATCH ?1 AND rowid = ?2"
                                 : "SELECT topic, title, '', '', '' FROM titles WHERE id = ?2");
    Stmt path(db, "SELECT path FROM guides WHERE id = ?1");
    std::map<sqlite3_int64, std::string> paths;
    for (const auto& [rowid, tier] : rows) {
        if (withSnippets) detail.bind(1, match);
        detail.bind(2, rowid);
        if (!detail.step()) {
            detail.reset();
            continue;
        }
        Hit h;
        h.topic = static_cast<int>(detail.integer(0));
        h.title = detail.text(1);
        h.snippet = detail.text(2);
        if (h.snippet.find(kMatchStart) == std::string::npos) {
            std::string heading = detail.text(3);
            if (heading.find(kMatchStart) != std::string::npos || h.snippet.empty()) h.snippet = std::move(heading);
        }
        if (h.snippet.empty()) h.snippet = detail.text(4);  // no text and no heading: the title
        h.tier = tier;
        detail.reset();
        const sqlite3_int64 id = rowid / kRowsPerGuide;
        auto p = paths.find(id);
        if (p == paths.end()) {
            path.bind(1, id);
            p = paths.emplace(id, path.step() ? path.text(0) : std::string()).first;
            path.reset();
        }
        h.guide = p->second;
        hits.push_back(std::move(h));
    }
    return hits;
}

std::string WithoutMarks(std::string_view snippet) {
    std::string out;
    out.reserve(snippet.size());
    for (char c : snippet) {
        if (c != kMatchStart && c != kMatchEnd) out += c;
    }
    return out;
}

}  // namespace library
