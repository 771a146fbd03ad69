// The library: a generated set of guides indexed, searched against a plain
// reference search over what the guides hold, re-indexed as they change, and
// kvl index and kvl search run as a user runs them.
#include <gtest/gtest.h>

#include <array>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/Desktop.h"
#include "app/DrawApp.h"
#include "app/LibraryWindow.h"
#include "library/Library.h"
#include "tests/TestUtil.h"
#include "toolkit/Settings.h"
#include "topics/MyTextPane.h"
#include "topics/GuideFormat.h"

namespace {

// Words of the generated guides, as stored (Windows-1252), and the word a
// search for any of its spellings finds. FTS5's operators are among them.
struct Word {
    const char* stored;
    const char* folded;
};
const Word kWords[] = {
    {"alpha", "alpha"},   {"bravo", "bravo"},      {"Charlie", "charlie"}, {"delta", "delta"},
    {"echo", "echo"},     {"foxtrot", "foxtrot"},  {"golf", "golf"},       {"hotel", "hotel"},
    {"india", "india"},   {"juliet", "juliet"},    {"kilo", "kilo"},       {"lima", "lima"},
    {"caf\xE9", "cafe"},  {"na\xEFve", "naive"},   {"\xFC" "ber", "uber"}, {"SE\xD1OR", "senor"},
    {"or", "or"},         {"NOT", "not"},          {"and", "and"},         {"near", "near"},
    {"alphabet", "alphabet"}, {"Cafe", "cafe"},
};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

struct GenTopic {
    int id, level;
    std::vector<int> title, heading, text;  // indices into kWords
    bool section = true;
};

struct GenGuide {
    std::string rel;  // path under the library's folder
    std::vector<GenTopic> topics;
};

std::string Join(const std::vector<int>& words, std::size_t perLine = 1000) {
    std::string s;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) s += i % perLine == 0 ? '\n' : ' ';
        s += kWords[words[i]].stored;
    }
    return s;
}

// The guide's plain text: a header, the table (one first-level topic, the
// rest second and third level), then a section per topic that has one.
std::string PlainOf(const GenGuide& g) {
    std::vector<std::string> lines = {"Generated guide"};
    for (const GenTopic& t : g.topics) {
        lines.push_back(std::to_string(t.id) + " " + std::to_string(t.level == 3 ? 0 : t.id + 1) + " " +
                        std::to_string(t.level) + " P.BMP " + Join(t.title));
    }
    lines.push_back("9999");
    for (const GenTopic& t : g.topics) {
        if (!t.section) continue;
        lines.push_back("- " + std::to_string(t.id));
        lines.push_back(Join(t.heading));
        const std::string text = Join(t.text, 8);
        std::size_t start = 0;
        for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
            lines.push_back(text.substr(start, lf - start));
        }
        lines.push_back(text.substr(start));
        lines.push_back("");
    }
    return GuideText(lines);
}

GenGuide MakeGuide(std::mt19937& rng, const std::string& rel) {
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto words = [&](int lo, int hi) {
        std::vector<int> w(static_cast<std::size_t>(lo + pick(hi - lo + 1)));
        for (int& i : w) i = pick(kWordCount);
        return w;
    };
    GenGuide g{rel, {}};
    const int n = 4 + pick(10);
    for (int i = 1; i <= n; ++i) {
        GenTopic t{i, i == 1 ? 1 : i < 4 ? 2 : 3, words(1, 3), words(1, 3), words(0, 24)};
        t.section = pick(8) != 0;
        g.topics.push_back(t);
    }
    return g;
}

// A library folder of generated guides in nested folders, a few files that
// are no guides, and symbolic links: one to a folder outside (followed once
// although two links name it), one looping back to the top.
struct Generated {
    TempFolder dir;
    std::string root, outside;
    std::vector<GenGuide> guides;  // those under root, outside's through its first link
    std::vector<std::string> broken;

    Generated() {
        std::mt19937 rng(35);
        root = dir.path("lib");
        outside = dir.path("outside");
        const char* folders[] = {"", "a", "a/b", "a/b/c", "d", "d/e"};
        for (const char* f : folders) QDir().mkpath(QString::fromStdString(root + "/" + f));
        QDir().mkpath(QString::fromStdString(outside));
        for (int i = 0; i < 24; ++i) {
            const std::string folder = folders[i % 6];
            guides.push_back(MakeGuide(rng, (folder.empty() ? "" : folder + "/") + Numbered("g", i, ".kvl")));
            write(guides.back());
        }
        GenGuide far = MakeGuide(rng, "far.kvl");
        dir.writeGuide("outside/far.kvl", PlainOf(far));
        EXPECT_EQ(::symlink(outside.c_str(), (root + "/a/link1").c_str()), 0);
        EXPECT_EQ(::symlink(outside.c_str(), (root + "/d/link2").c_str()), 0);
        EXPECT_EQ(::symlink(root.c_str(), (root + "/a/b/loop").c_str()), 0);
        far.rel = "a/link1/far.kvl";
        guides.push_back(far);

        const std::string good = guide::PackBytes(PlainOf(guides[0]));
        auto bad = [this](const std::string& rel, const std::string& bytes) {
            broken.push_back(dir.writeRaw("lib/" + rel, bytes));
        };
        bad("noise.kvl", std::string("\x13\x80\xff\x00 random bytes \x7f", 20));
        bad("a/empty.kvl", "");
        bad("d/plain text.kvl", "just a note, not scrambled\n1 2 1 P.BMP Title\n9999\n");
        bad("d/e/cut.KVL", good.substr(0, 12));  // the header line cut short
        QDir().mkpath(QString::fromStdString(root + "/folder.kvl"));  // a folder, not a file
        dir.writeRaw("lib/a/notes.txt", "not a guide's name");
    }
    void write(const GenGuide& g) const { dir.writeGuide("lib/" + g.rel, PlainOf(g)); }
    std::string path(const GenGuide& g) const { return root + "/" + g.rel; }

    // The reference search: the topics whose title, heading and text hold
    // every word (as folded), from what the generator wrote.
    std::set<std::pair<std::string, int>> reference(const std::vector<std::string>& folded) const {
        std::set<std::pair<std::string, int>> hits;
        if (folded.empty()) return hits;
        for (const GenGuide& g : guides) {
            for (const GenTopic& t : g.topics) {
                std::set<std::string> has;
                std::vector<int> all = t.title;
                if (t.section) {
                    all.insert(all.end(), t.heading.begin(), t.heading.end());
                    all.insert(all.end(), t.text.begin(), t.text.end());
                }
                for (int w : all) has.insert(kWords[w].folded);
                if (std::all_of(folded.begin(), folded.end(), [&](const std::string& w) { return has.count(w) != 0; })) {
                    hits.insert({path(g), t.id});
                }
            }
        }
        return hits;
    }
};

std::unique_ptr<library::Database> OpenDb(const std::string& path) {
    std::string error;
    auto db = library::Database::Open(path, library::Database::Mode::Create, error);
    EXPECT_TRUE(db) << error;
    return db;
}

std::set<std::pair<std::string, int>> HitSet(const std::vector<library::Hit>& hits) {
    std::set<std::pair<std::string, int>> out;
    for (const auto& h : hits) out.insert({h.guide, h.topic});
    return out;
}

std::set<std::string> SkippedPaths(const library::IndexSummary& s) {
    std::set<std::string> out;
    for (const auto& k : s.skipped) out.insert(k.path);
    return out;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The database holds what it says: FTS5's own check, and each guide's topic
// count matching its rows.
void ExpectConsistent(const std::string& path, std::size_t guides) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO topics(topics) VALUES('integrity-check')", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT count(*) FROM guides), (SELECT count(*) FROM topics), "
                                 "(SELECT sum(topics) FROM guides), (SELECT count(*) FROM topics WHERE rowid / 128 "
                                 "NOT IN (SELECT id FROM guides))",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(s, 0), static_cast<sqlite3_int64>(guides));
    EXPECT_EQ(sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2));
    EXPECT_EQ(sqlite3_column_int64(s, 3), 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

}  // namespace

TEST(Library, SearchFindsWhatAPlainSearchOfTheGuidesFinds) {
    Generated lib;
    auto db = OpenDb(lib.dir.path("library.sqlite"));
    const library::IndexSummary sum = library::Index(*db, {lib.root});
    EXPECT_EQ(sum.added, static_cast<int>(lib.guides.size()));
    EXPECT_EQ(sum.removed, 0);
    // Each broken file named once, with why; the folder named *.kvl, the
    // other names and the looping link are no business of the library.
    EXPECT_EQ(SkippedPaths(sum), std::set<std::string>(lib.broken.begin(), lib.broken.end()));
    for (const auto& s : sum.skipped) EXPECT_FALSE(s.reason.empty()) << s.path;

    struct Case {
        const char* query;
        std::vector<std::string> folded;
    };
    const Case cases[] = {
        {"alpha", {"alpha"}},
        {"alpha bravo", {"alpha", "bravo"}},
        {"CHARLIE", {"charlie"}},
        // Accents and case are ignored both ways.
        {"caf\xC3\xA9", {"cafe"}},
        {"cafe", {"cafe"}},
        {"CAF\xC3\x89 na\xC3\xAFve", {"cafe", "naive"}},
        {"uber senor", {"uber", "senor"}},
        // Whole words: no prefixes.
        {"alph", {"alph"}},
        {"alphabe", {"alphabe"}},
        {"absent", {"absent"}},
        // FTS5's operators and syntax are plain words.
        {"or", {"or"}},
        {"cafe OR naive", {"cafe", "or", "naive"}},
        {"NOT alpha", {"not", "alpha"}},
        {"alpha AND", {"alpha", "and"}},
        {"NEAR delta", {"near", "delta"}},
        {"\"alpha\"", {"alpha"}},
        {"alpha*", {"alpha"}},
        {"^bravo", {"bravo"}},
        {"(echo", {"echo"}},
        {"golf)", {"golf"}},
        {"hotel:", {"hotel"}},
        {"\"", {}},
        {"*", {}},
        {"  ", {}},
    };
    std::size_t nonEmpty = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto expected = lib.reference(c.folded);
        std::vector<library::Hit> hits;
        ASSERT_NO_THROW(hits = library::Search(*db, c.query));
        EXPECT_EQ(HitSet(hits), expected);
        EXPECT_EQ(hits.size(), HitSet(hits).size());  // no topic twice
        nonEmpty += !expected.empty();
        // Best first: the tiers never go back.
        EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.tier < b.tier; }));
    }
    EXPECT_GE(nonEmpty, 15u);  // the table asks for words that are there
    ExpectConsistent(lib.dir.path("library.sqlite"), lib.guides.size());
}

TEST(Library, ATitleHitComesBeforeAHeadingHitBeforeATextHit) {
    TempFolder dir;
    QDir().mkpath(Q(dir.path("lib")));
    // The text that says the word most often, and a long title that holds it
    // once among others, still come after the topic whose title is the word.
    dir.writeGuide("lib/rank.kvl",
                   GuideText({"Ranking", "1 2 1 P.BMP Overview", "2 0 2 P.BMP Other things", "3 0 2 P.BMP Zebra",
                              "4 0 2 P.BMP Notes", "5 0 2 P.BMP Animals of the plains zebra", "9999", "- 1", "Start",
                              "nothing here", "", "- 2", "About", "zebra zebra zebra zebra zebra zebra", "", "- 3",
                              "Striped", "a horse", "", "- 4", "Zebra", "the heading says it", "", "- 5", "Plains",
                              "gnu", ""}));
    auto db = OpenDb(dir.path("library.sqlite"));
    library::Index(*db, {dir.path("lib")});
    const auto hits = library::Search(*db, "zebra");
    std::vector<int> order;
    for (const auto& h : hits) order.push_back(h.topic);
    EXPECT_EQ(order, (std::vector<int>{3, 5, 4, 2}));
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].title, "Zebra");
    EXPECT_EQ(hits[0].tier, 0);
    EXPECT_EQ(hits[2].tier, 1);
    EXPECT_EQ(hits[3].tier, 2);
    EXPECT_NE(hits[3].snippet.find(std::string(1, library::kMatchStart) + "zebra" + library::kMatchEnd), std::string::npos)
        << hits[3].snippet;
}

TEST(Library, ReindexingFollowsChangedDeletedAndNewGuidesOnly) {
    Generated lib;
    const std::string dbPath = lib.dir.path("library.sqlite");
    auto db = OpenDb(dbPath);
    library::Index(*db, {lib.root});

    // Unchanged: nothing read again.
    library::IndexSummary again = library::Index(*db, {lib.root});
    EXPECT_EQ(again.added + again.updated + again.removed, 0);
    EXPECT_EQ(again.unchanged, static_cast<int>(lib.guides.size()));

    // One guide changed (a word no other holds), one deleted, one new.
    GenGuide& changed = lib.guides[3];
    const std::string changedPath = lib.path(changed);
    changed.topics[0].title = {0, 1, 2, 3};  // a longer file
    lib.write(changed);
    const std::string gone = lib.path(lib.guides[7]);
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    lib.guides.erase(lib.guides.begin() + 7);
    std::mt19937 rng(7);
    lib.guides.push_back(MakeGuide(rng, "d/e/new.kvl"));
    lib.write(lib.guides.back());

    std::vector<library::IndexProgress> seen;
    const library::IndexSummary sum = library::Index(*db, {lib.root}, [&](const library::IndexProgress& p) {
        seen.push_back(p);
        return true;
    });
    EXPECT_EQ(sum.added, 1);
    EXPECT_EQ(sum.updated, 1);
    EXPECT_EQ(sum.removed, 1);
    EXPECT_EQ(sum.unchanged, static_cast<int>(lib.guides.size()) - 2);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().done, seen.back().total);
    for (const char* q : {"alpha", "cafe naive", "kilo lima"}) {
        SCOPED_TRACE(q);
        std::vector<std::string> folded;
        for (const QString& w : Q(q).split(' ')) folded.push_back(w.toStdString());
        EXPECT_EQ(HitSet(library::Search(*db, q)), lib.reference(folded));
    }
    for (const auto& h : library::Search(*db, "alpha")) EXPECT_NE(h.guide, gone);
    const auto titles = library::Search(*db, "alpha bravo Charlie delta");
    EXPECT_TRUE(HitSet(titles).count({changedPath, 1})) << "the changed guide's new title";

    // A guide that turns into noise is dropped, and named.
    lib.dir.writeRaw("lib/" + lib.guides[0].rel, "noise");
    const library::IndexSummary noisy = library::Index(*db, {lib.root});
    EXPECT_TRUE(SkippedPaths(noisy).count(lib.path(lib.guides[0])));
    for (const auto& h : library::Search(*db, "alpha")) EXPECT_NE(h.guide, lib.path(lib.guides[0]));

    // A folder taken out of the library takes its guides along; the others stay.
    EXPECT_GT(library::Forget(*db, lib.root + "/a/"), 0);
    for (const auto& g : library::Guides(*db)) EXPECT_NE(g.path.rfind(lib.root + "/a/", 0), 0u) << g.path;
    EXPECT_FALSE(library::Guides(*db).empty());
}

TEST(Library, TheGuideListHoldsTitlesAndCovers) {
    TempFolder dir;
    QDir().mkpath(Q(dir.path("lib")));
    dir.writeGuide("lib/one.kvl", GuideText({"h", "1 2 1 P.BMP   Caf\xE9@guide  ", "2 5 2 P.BMP Two", "3 0 2 P.BMP Three",
                                              "5 0 3 P.BMP Five", "9999"}));
    auto db = OpenDb(dir.path("library.sqlite"));
    library::Index(*db, {dir.path("lib")});
    const auto guides = library::Guides(*db);
    ASSERT_EQ(guides.size(), 1u);
    EXPECT_EQ(guides[0].title, "Caf\xC3\xA9 guide");
    EXPECT_EQ(guides[0].topics, 4);
    // The column of a 120 x 54 pane: the first strip 4 pixels wide, the
    // second and third 18; topic 2's children open in the third strip, which
    // takes its parent's colour.
    const std::vector<std::array<int, 5>> cover = {{0, 4, 0, 54, 1}, {4, 22, 0, 27, 2}, {4, 22, 27, 54, 3}, {22, 40, 0, 54, 2}};
    ASSERT_EQ(guides[0].cover.size(), cover.size());
    for (std::size_t i = 0; i < cover.size(); ++i) {
        const library::CoverBox& b = guides[0].cover[i];
        EXPECT_EQ((std::array<int, 5>{b.left, b.right, b.top, b.bottom, b.colour}), cover[i]) << i;
    }
}

TEST(Library, HostileGuidesAreIndexedBoundedOrSkipped) {
    TempFolder dir;
    QDir().mkpath(Q(dir.path("lib")));
    // 99 records of one topic, and a file full of its markers: every record
    // gets the topic's text, kept to a bounded size.
    std::vector<std::string> lines = {"h"};
    for (int i = 0; i < 120; ++i) lines.push_back("1 0 1 P.BMP Same");
    lines.push_back("9999");
    for (int i = 0; i < 20000; ++i) {
        lines.push_back("- 1");
        lines.push_back("heading");
        lines.push_back(std::string(90, 'w'));
        lines.push_back("");
    }
    dir.writeGuide("lib/markers.kvl", GuideText(lines));
    dir.writeRaw("lib/long lines.kvl", guide::PackBytes("h\n1 0 1 P.BMP T\n9999\n- 1\n" + std::string(1 << 20, 'x') + "\n"));
    auto db = OpenDb(dir.path("library.sqlite"));
    const library::IndexSummary sum = library::Index(*db, {dir.path("lib")});
    EXPECT_EQ(sum.added, 2);
    const auto hits = library::Search(*db, "same");
    EXPECT_EQ(hits.size(), 99u);
    ExpectConsistent(dir.path("library.sqlite"), 2);
}

TEST(Kvl, IndexAndSearchAsAUserRunsThem) {
    Generated lib;
    // A title that would drive the terminal.
    lib.dir.writeGuide("lib/evil.kvl", GuideText({"h", "1 0 1 P.BMP Evil\x1b[2J\x1b]0;owned\x07 title", "9999"}));
    const QString db = Q(lib.dir.path("cache/library.sqlite"));

    const KvlRun index = Kvl({"index", "--db", db, Q(lib.root)});
    EXPECT_EQ(index.status, 0) << index.err;
    for (const std::string& b : lib.broken) EXPECT_NE(index.out.find(b + ": skipped: "), std::string::npos) << b;
    EXPECT_NE(index.out.find(std::to_string(lib.guides.size() + 1) + " added, 0 updated, 0 removed, " +
                             std::to_string(lib.broken.size()) + " skipped"),
              std::string::npos)
        << index.out;

    const KvlRun hits = Kvl({"search", "--db", db, "cafe", "NOT"});
    EXPECT_EQ(hits.status, 0) << hits.err;
    std::set<std::pair<std::string, int>> lines;
    for (const QString& line : Q(hits.out).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        ASSERT_EQ(f.size(), 3) << line.toStdString();
        lines.insert({f[0].toStdString(), f[1].toInt()});
    }
    EXPECT_EQ(lines, lib.reference({"cafe", "not"}));
    EXPECT_FALSE(lines.empty());

    const KvlRun json = Kvl({"search", "--db", db, "--json", "--limit", "40", "alpha"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    ASSERT_TRUE(parsed.is_array());
    EXPECT_EQ(parsed.size(), 40u);
    int marked = 0;
    for (const auto& h : parsed) {
        marked += h["snippet"].get<std::string>().find("[alpha]") != std::string::npos;
        for (const char* key : {"guide", "topic", "title", "snippet"}) EXPECT_TRUE(h.contains(key)) << key;
        // The words around the match, or for a title hit the start of its text.
        const bool around = h["snippet"].get<std::string>().find("[alpha]") != std::string::npos;
        EXPECT_TRUE(around || h["title"].get<std::string>().find("alpha") != std::string::npos) << h.dump();
    }
    EXPECT_GT(marked, 0);

    // Guide text reaches the terminal with its control bytes escaped.
    for (const QStringList& args : {QStringList{"search", "--db", db, "evil"}, QStringList{"search", "--db", db, "--json", "evil"}}) {
        const KvlRun evil = Kvl(args);
        EXPECT_EQ(evil.status, 0);
        EXPECT_NE(evil.out.find("Evil"), std::string::npos) << evil.out;
        EXPECT_EQ(evil.out.find('\x1b'), std::string::npos) << evil.out;
        EXPECT_EQ(evil.out.find('\x07'), std::string::npos) << evil.out;
    }

    // Nothing found: no output, success. Usage errors: 2.
    const KvlRun none = Kvl({"search", "--db", db, "absent"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    struct Bad {
        QStringList args;
    };
    const Bad bad[] = {{{"search", "--db", db}},
                       {{"search", "--db", db, "--frobnicate", "x"}},
                       {{"search", "--db", db, "--limit", "many", "x"}},
                       {{"search", "--db"}},
                       {{"index", "--db", db}},
                       {{"index", "--db", db, Q(lib.dir.path("absent"))}},
                       {{"search", "--db", Q(lib.dir.path("none.sqlite")), "alpha"}}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args.join(' ').toStdString());
        const KvlRun r = Kvl(b.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_FALSE(QFile::exists(Q(lib.dir.path("none.sqlite"))));
    // "--" lets a word start with a dash.
    EXPECT_EQ(Kvl({"search", "--db", db, "--", "-alpha"}).status, 0);
    // Help for both, and the commands in kvl's own help.
    EXPECT_EQ(Kvl({"search", "--help"}).status, 0);
    const KvlRun help = Kvl({"--help"});
    EXPECT_NE(help.out.find("search [--db FILE]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("index [--db FILE]"), std::string::npos) << help.out;
}

TEST(Kvl, TwoIndexersAtOnceLeaveAConsistentLibrary) {
    Generated lib;
    const std::string db = lib.dir.path("library.sqlite");
    QProcess a, b;
    a.start(QStringLiteral(KVL_BINARY), {"index", "--db", Q(db), Q(lib.root)});
    b.start(QStringLiteral(KVL_BINARY), {"index", "--db", Q(db), Q(lib.root + "/a"), Q(lib.root + "/d")});
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    ExpectConsistent(db, lib.guides.size());
    auto opened = OpenDb(db);
    EXPECT_EQ(HitSet(library::Search(*opened, "alpha")), lib.reference({"alpha"}));
}

TEST(LibraryWindow, ASearchAndReturnOpenTheTopicAsFindDoes) {
    TempFolder dir;
    // The window's library and folders: this test's own.
    setenv("XDG_CACHE_HOME", dir.path("cache").c_str(), 1);
    ViewerSettings()->remove(QStringLiteral("libraryFolders"));
    QDir().mkpath(Q(dir.path("lib/sub")));
    const std::string one = dir.writeGuide("lib/one.kvl", GuideText({"h", "1 2 1 P.BMP Bicycles", "2 0 2 P.BMP Frames",
                                                                     "9999", "- 1", "Bicycles", "Two wheels.", "",
                                                                     "- 2", "Frames", "Steel or alloy tubes.", ""}));
    const std::string two = dir.writeGuide("lib/sub/two.kvl",
                                           GuideText({"h", "1 2 1 P.BMP Drive train", "2 0 2 P.BMP Chain",
                                                      "3 0 2 P.BMP Sprocket", "9999", "- 1", "Drive", "Pedals to wheel.", "",
                                                      "- 2", "The chain", "Links of steel.", "", "- 3", "\tThe sprocket",
                                                      "The chain runs over the sprocket's teeth.", ""}));
    auto app = std::make_unique<DrawApp>(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
    auto* desktop = new Desktop(app.get());
    AnswerNextModal();
    app->show(SW_SHOWMAXIMIZED);
    ASSERT_TRUE(ProcessUntil([&] { return app->image->View().FirstPaint == 0; }));
    QApplication::setActiveWindow(app->widget());
    QWidget* pane = app->image->widget();
    pane->setFocus();

    // Ctrl+L opens it; the context menu has it too.
    QTest::keyClick(pane, Qt::Key_L, Qt::ControlModifier);
    ProcessPending();
    LibraryWindow* window = desktop->libraryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    window->hide();
    ChooseFromNextPopup(QStringLiteral("Library…"));
    RightClick(pane, QPoint(500, 300));
    ProcessPending();
    EXPECT_TRUE(window->isVisible());
    // Every part named for a screen reader.
    for (const char* name : {"words", "guides", "hits", "folders"}) {
        QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << name;
    }

    // A folder added is indexed off the main thread, then listed with covers.
    EXPECT_FALSE(window->addFolder(Q(dir.path("absent"))));
    ASSERT_TRUE(window->addFolder(Q(dir.path("lib"))));
    EXPECT_EQ(LibraryWindow::folders(), QStringList{Q(dir.path("lib"))});
    ASSERT_TRUE(ProcessUntil([&] { return !window->indexing(); }, 10000));
    ProcessPending();
    auto* guides = window->findChild<QListWidget*>(QStringLiteral("guides"));
    ASSERT_EQ(guides->count(), 2);
    EXPECT_EQ(guides->item(0)->text().toStdString(), "Bicycles\n" + one);
    EXPECT_EQ(guides->item(1)->text().toStdString(), "Drive train\n" + two);
    const QImage cover = guides->item(1)->icon().pixmap(library::kCoverWidth, library::kCoverHeight).toImage();
    EXPECT_EQ(cover.pixelColor(2, 20), QColor(255, 0, 0)) << "the first level's box, red";

    // Typed words list the hits: title, guide, the words around the match.
    auto* words = window->findChild<QLineEdit*>(QStringLiteral("words"));
    auto* hits = window->findChild<QListWidget*>(QStringLiteral("hits"));
    QTest::keyClicks(words, QStringLiteral("CHAIN steel"));
    ASSERT_EQ(hits->count(), 1);
    EXPECT_TRUE(hits->isVisible());
    EXPECT_EQ(hits->item(0)->text().toStdString(), "Chain  \u2014  " + two + "\n    Links of steel.");
    words->clear();
    QTest::keyClicks(words, QStringLiteral("sprocket teeth"));
    ASSERT_EQ(hits->count(), 1);

    // Return opens the guide at the topic as Find selects it, the words marked.
    QTest::keyClick(words, Qt::Key_Return);
    ProcessPending();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(app->caption(), zString(two));
    DrawPane& p = *app->image;
    ASSERT_EQ(p.View().HaveTextPane, 1);
    const std::vector<std::string> rows = TextRows(p);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "         The sprocket");
    EXPECT_EQ(rows[1], "The chain runs over the sprocket's teeth. ");
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 3);
    EXPECT_EQ(p.TextPane()->marked(), (QStringList{QStringLiteral("sprocket"), QStringLiteral("teeth")}));

    // A folder taken out takes its guides along.
    window->removeFolder(Q(dir.path("lib")));
    ASSERT_TRUE(ProcessUntil([&] { return !window->indexing(); }));
    EXPECT_EQ(guides->count(), 0);
    EXPECT_TRUE(LibraryWindow::folders().isEmpty());
    app.reset();
    unsetenv("XDG_CACHE_HOME");
}
