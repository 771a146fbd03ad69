// The library's figures, each beside its floor in the same run, in rounds
// that alternate which goes first; medians and the spread of the ratio, as
// bench/Bench.cpp gives the viewer's. A generated library of 2,000 guides
// (about 150,000 topics, a fixed seed, written through guide::PackBytes):
//   - the first index, against reading and unscrambling every file and
//     inserting the same rows into an FTS5 table in one plain loop; each in a
//     process of its own, which also gives the peak memory;
//   - re-indexing after one guide changed, against one walk of the folders
//     with every file's stat and that one guide read again;
//   - a whole `kvl search` process, against the same search in this process
//     plus starting a program that does nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library/Library.h"
#include "topics/Cp1252.h"
#include "topics/GuideFormat.h"

namespace {

// KORVAL_BENCH_GUIDES makes a smaller library for a quick try; the figures
// are for 2,000.
int kGuides = 2000;
constexpr int kTopicsPerGuide = 75;
constexpr int kVocabulary = 20000;

std::string gRoot;  // the library's folder
std::string gKvl = KVL_BINARY;

// A fixed sequence whatever the standard library: a 64-bit LCG.
struct Rng {
    std::uint64_t s;
    std::uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(s >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

std::vector<std::string> MakeVocabulary() {
    const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "qua", "bel", "dor", "fen", "gri", "hul",
                               "jas", "mor", "pel", "ser", "tor", "wyn", "caf\xE9", "\xFC" "b", "\xF1" "a", "zo"};
    Rng rng{20000};
    std::vector<std::string> words;
    while (static_cast<int>(words.size()) < kVocabulary) {
        std::string w;
        const int n = 2 + rng.below(3);
        for (int i = 0; i < n; ++i) w += syllables[rng.below(24)];
        words.push_back(w + std::to_string(words.size() % 10));
    }
    return words;
}

// Zipf-like: rank r drawn with a weight of about 1 / r.
int ZipfRank(Rng& rng) {
    const double u = (rng.next() + 0.5) / 2147483648.0;  // next() gives 31 bits
    const int r = static_cast<int>(std::exp(u * std::log(static_cast<double>(kVocabulary)))) - 1;
    return std::clamp(r, 0, kVocabulary - 1);
}

std::string GuidePath(int i) {
    char rel[64];
    std::snprintf(rel, sizeof rel, "/shelf%02d/box%d/guide%04d.kvl", i % 20, (i / 20) % 5, i);
    return gRoot + rel;
}

std::string GuidePlain(const std::vector<std::string>& vocab, int i, int variant) {
    Rng rng{static_cast<std::uint64_t>(i) * 7919 + static_cast<std::uint64_t>(variant)};
    auto words = [&](int lo, int hi) {
        std::string s;
        const int n = lo + rng.below(hi - lo + 1);
        std::size_t line = 0;
        for (int k = 0; k < n; ++k) {
            const std::string& w = vocab[static_cast<std::size_t>(ZipfRank(rng))];
            if (s.size() - line + w.size() > 78) {
                s += '\n';
                line = s.size();
            } else if (k > 0) {
                s += ' ';
            }
            s += w;
        }
        return s;
    };
    std::string plain = "Generated guide " + std::to_string(i) + "\n";
    plain += "1 2 1 P.BMP " + words(1, 3) + "\n";
    for (int t = 2; t <= 10; ++t) plain += std::to_string(t) + " " + std::to_string(11 + (t - 2) * 8) + " 2 P.BMP " + words(1, 3) + "\n";
    for (int t = 11; t <= kTopicsPerGuide; ++t) plain += std::to_string(t) + " 0 3 P.BMP " + words(1, 3) + "\n";
    plain += "9999\n";
    for (int t = 1; t <= kTopicsPerGuide; ++t) {
        plain += "- " + std::to_string(t) + "\n" + words(1, 3) + "\n" + words(20, 70) + "\n\n";
    }
    return plain;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs f in a child process: its time (fork to exit, in ms) and peak memory (KiB).
struct ChildRun {
    double ms;
    long peakKiB;
};
ChildRun InChild(const std::function<void()>& f) {
    const double start = Now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        f();
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double ms = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: a measured run failed (status %d)\n", status);
        std::exit(1);
    }
    return {ms, usage.ru_maxrss};
}

// A program run to its end with its output thrown away. Started with
// posix_spawn, which does not copy this process: after a fork every page this
// process writes next faults once, and the in-process search of the floor
// would pay for that.
void RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: %s failed (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
}

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "bench: sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The rows a guide gives, straight from the guide module.
struct FloorRow {
    int topic;
    std::string title, heading, text;
};
std::vector<FloorRow> FloorRows(const std::string& path) {
    std::vector<FloorRow> rows;
    std::string plain;
    if (!guide::ReadPlain(path, plain)) return rows;
    const guide::TopicTable table(plain, guide::LineReader::Bytes::Plain);
    const guide::TopicTexts texts(plain);
    for (int i = 1; i <= table.NumTopics; ++i) {
        const Topic& t = table.TopicArray[i];
        FloorRow r{t.TopicId, Cp1252ToUtf8(t.TopicTitle), {}, {}};
        for (const auto& s : texts.sections(t.TopicId)) {
            r.heading += Cp1252ToUtf8(s.heading);
            r.text += Cp1252ToUtf8(s.paragraph);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// The floor of the first index: one walk, every file read and unscrambled,
// the same rows into an FTS5 table of the same shape, one transaction.
void IndexFloor(const std::string& dbPath) {
    std::filesystem::remove(dbPath);
    sqlite3* db = nullptr;
    Check(sqlite3_open(dbPath.c_str(), &db), db);
    Check(sqlite3_exec(db,
                       "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE VIRTUAL TABLE topics USING "
                       "fts5(title, heading, text, topic UNINDEXED, tokenize = 'unicode61 remove_diacritics 2'); BEGIN",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO topics(title, heading, text, topic) VALUES (?, ?, ?, ?)", -1, &insert, nullptr),
          db);
    for (const auto& e : std::filesystem::recursive_directory_iterator(gRoot)) {
        if (!e.is_regular_file() || e.path().extension() != ".kvl") continue;
        for (const FloorRow& r : FloorRows(e.path().string())) {
            sqlite3_bind_text(insert, 1, r.title.data(), static_cast<int>(r.title.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, r.heading.data(), static_cast<int>(r.heading.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, r.text.data(), static_cast<int>(r.text.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 4, r.topic);
            Check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

void RemoveDatabase(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

std::unique_ptr<library::Database> Open(const std::string& path) {
    std::string error;
    auto db = library::Database::Open(path, library::Database::Mode::Create, error);
    if (!db) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::exit(1);
    }
    return db;
}

void FirstIndex(const std::string& dbPath) {
    RemoveDatabase(dbPath);
    auto db = Open(dbPath);
    const library::IndexSummary sum = library::Index(*db, {gRoot});
    if (sum.added != kGuides) {
        std::fprintf(stderr, "bench: %d guides indexed, not %d\n", sum.added, kGuides);
        std::exit(1);
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figure {
    Figure(std::string n, std::string f, std::function<double()> r, std::function<double()> fr, int k = 1)
        : name(std::move(n)), floor(std::move(f)), run(std::move(r)), floorRun(std::move(fr)), reps(k) {}
    std::string name, floor;
    std::function<double()> run, floorRun;  // each gives its time in ms
    int reps;
    std::vector<double> times, floors, ratios;
};

double Repeat(const std::function<double()>& f, int reps) {
    double ms = 0;
    for (int i = 0; i < reps; ++i) ms += f();
    return ms / reps;
}

double Timed(const std::function<void()>& f) {
    const double start = Now();
    f();
    return Now() - start;
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp != nullptr ? tmp : "/tmp") + "/korval-library-bench";
    gRoot = base + "/guides";
    if (const char* n = std::getenv("KORVAL_BENCH_GUIDES")) kGuides = std::clamp(std::atoi(n), 10, 2000);
    // The first-index figure builds its own database again and again; the
    // other figures use one built once, never replaced under them.
    const std::string dbPath = base + "/library.sqlite", firstDb = base + "/first.sqlite", floorDb = base + "/floor.sqlite";
    std::filesystem::remove_all(base);
    const std::vector<std::string> vocab = MakeVocabulary();
    std::size_t bytes = 0;
    for (int i = 0; i < kGuides; ++i) {
        const std::string packed = guide::PackBytes(GuidePlain(vocab, i, 0));
        bytes += packed.size();
        WriteFile(GuidePath(i), packed);
    }
    std::fprintf(stderr, "library: %d guides, %d topics, %.1f MB\n", kGuides, kGuides * kTopicsPerGuide, static_cast<double>(bytes) / 1e6);
    const int rounds = std::max(3, std::getenv("KORVAL_BENCH_ROUNDS") ? std::atoi(std::getenv("KORVAL_BENCH_ROUNDS")) : 3);

    std::vector<long> peak, peakFloor;
    Figure first{"first index, " + std::to_string(kGuides) + " guides (" + std::to_string(kGuides * kTopicsPerGuide) + " topics)",
                 "every file read and unscrambled, the same rows into FTS5 in one loop",
                 [&] {
                     const ChildRun r = InChild([&] { FirstIndex(firstDb); });
                     peak.push_back(r.peakKiB);
                     return r.ms;
                 },
                 [&] {
                     const ChildRun r = InChild([&] { IndexFloor(floorDb); });
                     peakFloor.push_back(r.peakKiB);
                     return r.ms;
                 }};
    // The library the other figures use.
    FirstIndex(dbPath);
    int variant = 0;
    const int changedGuide = kGuides / 2 + 1;
    Figure reindex{"re-index after one guide changed", "one walk with every file's stat, that guide read again",
                   [&] {
                       WriteFile(GuidePath(changedGuide), guide::PackBytes(GuidePlain(vocab, changedGuide, ++variant)));
                       return Timed([&] {
                           auto db = Open(dbPath);
                           const library::IndexSummary s = library::Index(*db, {gRoot});
                           if (s.updated != 1) std::exit(1);
                       });
                   },
                   [&] {
                       return Timed([&] {
                           std::size_t n = 0;
                           for (const auto& e : std::filesystem::recursive_directory_iterator(gRoot)) {
                               struct stat st {};
                               n += ::stat(e.path().c_str(), &st) == 0;
                           }
                           if (FloorRows(GuidePath(changedGuide)).size() != kTopicsPerGuide || n == 0) std::exit(1);
                       });
                   },
                   5};
    auto searchDb = Open(dbPath);
    // Words by how common they are: the vocabulary's rank 3000, rank 40 with
    // rank 300, and rank 5 (in a third of the topics) with the first 20 hits.
    const std::string rare = Cp1252ToUtf8(vocab[3000]), two = Cp1252ToUtf8(vocab[40]) + " " + Cp1252ToUtf8(vocab[300]),
                      common = Cp1252ToUtf8(vocab[5]);
    std::vector<Figure> figures = {first, reindex};
    struct Query {
        std::string label, words;
        int limit;
    };
    const Query queries[] = {{"a rare word", rare, -1}, {"two words", two, -1}, {"a common word, first 20", common, 20},
                             {"a common word, every hit", common, -1}};
    for (const Query& q : queries) {
        std::vector<std::string> args = {gKvl, "search", "--db", dbPath};
        if (q.limit >= 0) args.insert(args.end(), {"--limit", std::to_string(q.limit)});
        args.push_back(q.words);
        const std::size_t hits = library::Search(*searchDb, q.words, q.limit, library::Snippets::Without).size();
        figures.emplace_back("kvl search, whole process: " + q.label + " (" + std::to_string(hits) + " hits)",
                           "the same search in this process, and a process that does nothing",
                           [args] { return Timed([&] { RunProgram(args); }); },
                           [&searchDb, q] {
                               return Timed([&] {
                                   library::Search(*searchDb, q.words, q.limit, library::Snippets::Without);
                                   RunProgram({"/bin/true"});
                               });
                           },
                           q.limit < 0 && hits > 10000 ? 3 : 20);
    }
    // KORVAL_BENCH_ONLY=word keeps the figures whose name holds the word.
    if (const char* only = std::getenv("KORVAL_BENCH_ONLY")) {
        std::erase_if(figures, [only](const Figure& f) { return f.name.find(only) == std::string::npos; });
    }
    // One untimed run of each but the first index (the library above was one).
    for (auto& f : figures) {
        if (f.name.rfind("first index", 0) == 0) continue;
        f.run();
        f.floorRun();
    }
    for (int r = 0; r < rounds; ++r) {
        for (auto& f : figures) {
            double a, b;
            if (r % 2 == 0) {
                a = Repeat(f.run, f.reps);
                b = Repeat(f.floorRun, f.reps);
            } else {
                b = Repeat(f.floorRun, f.reps);
                a = Repeat(f.run, f.reps);
            }
            f.times.push_back(a);
            f.floors.push_back(b);
            f.ratios.push_back(a / b);
        }
        std::fprintf(stderr, "round %d of %d\n", r + 1, rounds);
    }
    std::printf("\n| figure | floor | time | floor | ratio | ratio spread |\n|---|---|---|---|---|---|\n");
    for (const auto& f : figures) {
        const auto [lo, hi] = std::minmax_element(f.ratios.begin(), f.ratios.end());
        std::printf("| %s | %s | %.2f ms | %.2f ms | %.2f | %.2f to %.2f |\n", f.name.c_str(), f.floor.c_str(),
                    Median(f.times), Median(f.floors), Median(f.ratios), *lo, *hi);
    }
    std::vector<double> p(peak.begin(), peak.end()), q(peakFloor.begin(), peakFloor.end());
    if (!p.empty()) {
        std::printf("| peak memory, first index | the floor's | %.0f MiB | %.0f MiB | %+.0f MiB | |\n", Median(p) / 1024,
                    Median(q) / 1024, (Median(p) - Median(q)) / 1024);
    }
    struct stat st {};
    ::stat(dbPath.c_str(), &st);
    std::printf("\n%d rounds; medians; the spread is the lowest and the highest round's ratio. The library: %.1f MB of\n"
                "guides, a database of %.0f MB.\n",
                rounds, static_cast<double>(bytes) / 1e6, static_cast<double>(st.st_size) / 1e6);
    // KORVAL_BENCH_KEEP=1 leaves the library and its database for a look.
    if (std::getenv("KORVAL_BENCH_KEEP") == nullptr) std::filesystem::remove_all(base);
    return 0;
}
