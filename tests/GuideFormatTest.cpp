// The guide format on its own: topic lines, the table, section markers, the
// texts find searches, and the in-memory reader beside the pane's file reader.
#include <gtest/gtest.h>

#include <QFile>
#include <cstdio>

#include "tests/TestUtil.h"
#include "view/GuideView.h"
#include "topics/GuideFormat.h"

namespace {

std::string Stored(const std::string& plain) {
    std::string bytes = plain;
    guide::ScrambleBytes(bytes);
    return bytes;
}

// Every number's text, put together.
std::map<int, std::string> All(const guide::TopicTexts& t) {
    std::map<int, std::string> out;
    for (const int n : t.topics()) out[n] = t.text(n);
    return out;
}

// What the viewer's own scan for one number reads from plain bytes.
std::string Scanned(const std::string& plain, int topic) {
    guide::LineReader reader(plain);
    std::string out;
    guide::ScanTopicSections([&reader](char* buf, int n) { return reader.getline(buf, n); }, topic,
                             [&out](const std::string& heading, const std::string& paragraph) {
                                 out += heading + "\n" + paragraph;
                             });
    return out;
}

}  // namespace

TEST(GuideFormat, TopicLinesKeepWhatFailsToParse) {
    // One table's lines in order: a field that does not parse keeps the value
    // the line before gave it; the title block is prefilled every time.
    struct Case {
        std::string line;
        int parsed, id, child, level;
        const char* picture;
        std::string title;
    };
    const std::string t52(52, 'x'), t53(53, 'y'), t61(61, 'z');
    const std::vector<Case> cases = {
        {"12 40 2 ENGINE.BMP Engine and gearbox", 5, 12, 40, 2, "ENGINE.BMP", Padded("Engine and gearbox")},
        {"13 50 2 CR.BMP   Title with CR ", 5, 13, 50, 2, "CR.BMP", Padded("Title with CR ")},
        {"14 60 3 NOTITLE.BMP", 4, 14, 60, 3, "NOTITLE.BMP", std::string(52, ' ')},
        {"17 x", 1, 17, 60, 3, "NOTITLE.BMP", std::string(52, ' ')},
        {"x 1 1 A.BMP T", 0, 17, 60, 3, "NOTITLE.BMP", std::string(52, ' ')},
        {"", 0, 17, 60, 3, "NOTITLE.BMP", std::string(52, ' ')},
        {"-5 -6 1 B.BMP\tTabbed", 5, -5, -6, 1, "B.BMP", Padded("Tabbed")},
        {"1 2 1 C.BMP " + t52, 5, 1, 2, 1, "C.BMP", t52},
        // Past 52 characters the prefilled terminator is overwritten: up to 60 are kept.
        {"1 2 1 C.BMP " + t53, 5, 1, 2, 1, "C.BMP", t53},
        {"1 2 1 C.BMP " + t61, 5, 1, 2, 1, "C.BMP", std::string(60, 'z')},
    };
    guide::TopicFields f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(guide::ParseTopicLine(c.line.c_str(), f), c.parsed);
        EXPECT_EQ(f.parsed, c.parsed);
        EXPECT_EQ(f.id, c.id);
        EXPECT_EQ(f.child, c.child);
        EXPECT_EQ(f.level, c.level);
        EXPECT_STREQ(f.picture, c.picture);
        EXPECT_EQ(std::string(f.title), c.title);
    }
}

TEST(GuideFormat, TableLinesAndTitleWidths) {
    struct Kind {
        std::size_t index;
        const char* line;
        guide::TableLine kind;
    };
    for (const auto& k : std::vector<Kind>{{0, "9999", guide::TableLine::Header},
                                           {0, "1 2 1 A.BMP T", guide::TableLine::Header},
                                           {1, "9999", guide::TableLine::EndOfTable},
                                           {5, "  9999 1 2 A.BMP T", guide::TableLine::EndOfTable},
                                           {5, "99990", guide::TableLine::Topic},
                                           {5, "+9999", guide::TableLine::EndOfTable},
                                           {5, "- 9999", guide::TableLine::Topic},
                                           {5, "", guide::TableLine::Topic}}) {
        EXPECT_EQ(guide::TableLineKind(k.index, k.line), k.kind) << k.index << " " << k.line;
    }
    // A box shows its title field but for the last two characters, a level-1
    // box (one letter a line) but for the last one.
    EXPECT_EQ(guide::ShownTitleLength(1, 52), 51u);
    EXPECT_EQ(guide::ShownTitleLength(2, 52), 50u);
    EXPECT_EQ(guide::ShownTitleLength(3, 60), 58u);
    EXPECT_EQ(guide::ShownTitleLength(2, 1), 0u);
}

TEST(GuideFormat, TableParentsColoursAndEnds) {
    struct Row {
        int id, parent, color;
        bool operator==(const Row&) const = default;
    };
    struct Case {
        const char* name;
        std::string plain;
        std::vector<Row> expected;
    };
    std::string many = "h\n";
    for (int i = 1; i <= 120; ++i) many += std::to_string(i) + " 0 2 P.BMP T\n";
    std::vector<Row> first99;
    for (int i = 1; i <= 99; ++i) first99.push_back({i, 0, i});
    const std::vector<Case> cases = {
        {"tree", "h\n1 2 1 A T\n2 5 2 A T\n3 8 2 A T\n4 0 2 A T\n5 0 3 A T\n6 0 3 A T\n8 0 3 A T\n9999\n\xFF",
         {{1, 0, 1}, {2, 0, 2}, {3, 1, 3}, {4, 1, 4}, {5, 2, 2}, {6, 2, 2}, {8, 3, 3}}},
        // Topic 9 finds no parent and keeps the colour of the search for topic 4.
        {"child after parent", "h\n1 2 1 A T\n2 5 2 A T\n3 8 2 A T\n4 9 2 A T\n9 0 3 A T\n9999\n",
         {{1, 0, 1}, {2, 0, 2}, {3, 1, 3}, {4, 1, 4}, {9, 0, 1}}},
        {"end line like a topic", "h\n5 0 2 A T\n9999 1 2 A T\n6 0 2 A T\n", {{5, 0, 1}}},
        {"end marker before the end line", "h\n5 0 2 A T\n\xFF" "6 0 2 A T\n9999\n", {{5, 0, 1}}},
        {"no end at all", "h\n5 0 2 A T", {{5, 0, 1}}},
        {"header only", "1 2 1 A T\n", {}},
        {"120 topic lines", many + "9999\n", first99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto kind : {guide::LineReader::Bytes::Stored, guide::LineReader::Bytes::Plain}) {
            const std::string bytes = kind == guide::LineReader::Bytes::Stored ? Stored(c.plain) : c.plain;
            const guide::TopicTable table(bytes, kind);
            std::vector<Row> rows;
            for (int i = 1; i <= table.NumTopics; ++i) {
                rows.push_back({table.TopicArray[i].TopicId, table.TopicArray[i].TopicParent, table.TopicArray[i].TopicColor});
            }
            EXPECT_TRUE(rows == c.expected);
        }
    }
    // A third-level topic whose search stops at the first record takes the
    // colour the last successful search left, in the viewer possibly one of the
    // file opened before.
    const std::string stops = Stored("h\n1 0 1 A T\n5 0 3 A T\n9999\n");
    EXPECT_EQ(guide::TopicTable(stops, guide::LineReader::Bytes::Stored).TopicArray[2].TopicColor, 0);
    EXPECT_EQ(guide::TopicTable(stops, guide::LineReader::Bytes::Stored, 7).TopicArray[2].TopicColor, 7);

    const guide::TopicTable tree(Stored(cases[0].plain), guide::LineReader::Bytes::Stored);
    ASSERT_NE(tree.find(8), nullptr);
    EXPECT_EQ(tree.find(8)->TopicLevel, 3);
    EXPECT_EQ(tree.find(7), nullptr);
}

// The reader over bytes in memory hands out the lines the view's file reader
// does, byte for byte and result for result.
TEST(GuideFormat, MemoryReaderReadsAsThePane) {
    TempFolder dir;
    auto* pane = new GuideView;
    const std::vector<std::string> plains = {
        std::string("\n\r\nabc\r\nab\xFF" "cd\n") + std::string(99, 'a') + "\n" + std::string(99, 'b') + "XYZ\n\xFF" "tail\n",
        "one\ntwo",                                      // no end marker, no last LF
        std::string("a\0b\n", 4) + std::string(250, 'c'),  // a zero byte; a line three buffers long
        "",
    };
    for (const auto& plain : plains) {
        const std::string stored = Stored(plain);
        pane->EncryptFileOpen(dir.writeRaw("g.kvl", stored).c_str());
        guide::LineReader memory(stored, guide::LineReader::Bytes::Stored);
        for (int line = 0; line < 20; ++line) {
            char a[guide::kLineBuffer], b[guide::kLineBuffer];
            std::memset(a, 'x', sizeof a);
            std::memset(b, 'x', sizeof b);
            const int fromFile = pane->EncryptFileGetline(a, guide::kLineBuffer);
            const int fromMemory = memory.getline(b, guide::kLineBuffer);
            ASSERT_EQ(fromFile, fromMemory) << "line " << line;
            ASSERT_EQ(std::memcmp(a, b, static_cast<std::size_t>(std::max(fromFile, 1))), 0) << "line " << line;
            if (fromFile == 0) break;
        }
        EXPECT_EQ(static_cast<std::size_t>(pane->EncryptFileUpto), memory.offset());
        pane->EncryptFileClose();
    }
    delete pane;
}

TEST(GuideFormat, ByteLayer) {
    EXPECT_EQ(guide::KeyByte(0), 0xA5);
    EXPECT_EQ(guide::KeyByte(0x5B), 0x00);
    EXPECT_EQ(guide::KeyByte(0x15B), 0x00);
    const std::string plain = "h\nab\xFF" "cd\n";
    const std::string packed = guide::PackBytes(plain);
    EXPECT_EQ(packed.size(), plain.size() + 1);
    EXPECT_EQ(guide::UnpackBytes(packed), plain);                  // a 0xFF inside a line is text
    EXPECT_EQ(guide::UnpackBytes(packed + Stored("more")), plain);  // what follows the marker is not
    EXPECT_EQ(guide::UnpackBytes(""), "");
}

TEST(GuideFormat, SectionMarkers) {
    struct Case {
        const char* line;
        bool marker;
        int number;
    };
    for (const auto& c : std::vector<Case>{{"- 12", true, 12},
                                           {"---------- 12", true, 12},
                                           {"-\t7 minutes", true, 7},
                                           {"- -3", true, -3},
                                           {"- 12abc", true, 12},
                                           {"-12", false, 0},
                                           {"- x 12", false, 0},
                                           {"-- a note", false, 0},
                                           {" - 12", false, 0},
                                           {"-", false, 0},
                                           {"", false, 0}}) {
        int number = 0;
        EXPECT_EQ(guide::ParseSectionMarker(c.line, number), c.marker) << c.line;
        if (c.marker) {
            EXPECT_EQ(number, c.number) << c.line;
        }
    }
    EXPECT_EQ(guide::ShownHeading("\tHeading"), "         Heading");
    EXPECT_EQ(guide::ShownHeading("Heading\t"), "Heading\t");
    EXPECT_TRUE(guide::EndsParagraph(""));
    EXPECT_TRUE(guide::EndsParagraph(" "));
    EXPECT_FALSE(guide::EndsParagraph("ab"));
}

// Each topic's text as the viewer's scan for its number finds it: a line of
// another text that reads as a marker starts a section of that number, the
// lines of a section are not scanned, a long line's rest is a line of its own.
TEST(GuideFormat, TopicTextsAsTheScanFindsThem) {
    const std::string plain =
        "h\n1 2 1 A T\n2 0 2 B T\n20 0 3 C T\n9999\n"
        "- 1\nTop\nBake it:\n- 20 minutes at 200 degrees\n\n"  // a false marker of 20 inside 1
        "- 2\n\tTwo\nt @@ u\r\n\r\n"                           // CR LF ends
        "- 20\nTwenty\nt\n\n"
        "- 1\nAgain\nsecond\n\n"                               // a second section of 1
        + std::string(99, 'x') + "L- 7\n"                      // the 100th byte lost, "- 7" a line
        "Seven\ns\n\n"
        "- 9\nRuns into the end\nlast\n\xFF" "- 3\nAfter the end\nnot read\n\n";
    const guide::TopicTexts texts(plain);
    const std::map<int, std::string> expected = {
        {1, "Top\nBake it: - 20 minutes at 200 degrees  Again\nsecond  "},
        {2, "\tTwo\nt @@ u    "},
        // From the false marker: its heading is the empty line, its text runs to
        // the next short line; then the real section.
        {20, "\n- 2 \tTwo t @@ u    Twenty\nt "},
        {7, "Seven\ns "},  // a line of one character ends the text too
        {9, "Runs into the end\nlast  "},
    };
    EXPECT_EQ(All(texts), expected);
    // The one pass gives what a scan for each number gives, also on the
    // ends of the data: a marker or a heading as the last line.
    for (const std::string& p : std::vector<std::string>{plain, "h\nt\n- 1\n- 2\nH\n- 1\nx\n", "h\nt\n- 1\n- 2\n- 1\n- 2\n- 1"}) {
        const guide::TopicTexts t(p);
        for (int n = 0; n <= 21; ++n) EXPECT_EQ(t.text(n), Scanned(p, n)) << n << " in " << p;
    }
    EXPECT_FALSE(texts.has(3));
    EXPECT_EQ(texts.text(3), "");
    EXPECT_TRUE(guide::TopicTexts("").topics().empty());
    EXPECT_TRUE(guide::TopicTexts("h\n- 1\nheader and first line are not scanned\n\n").topics().empty());
}

// The texts follow a guide that is rewritten while it is open, whether in
// place or by a new file renamed over it; an old file is read once.
TEST(GuideFormat, TextsFollowARewrittenGuide) {
    TempFolder dir;
    auto guideText = [](const char* text) { return "h\n1 0 2 A T\n9999\n- 1\nHead\n" + std::string(text) + "\n\n\xFF"; };
    const std::string path = dir.writeGuide("g.kvl", guideText("apple"));
    guide::TextsCache cache;
    EXPECT_EQ(cache.of(path).text(1), "Head\napple  ");
    // Rewritten in place at once: same size, maybe the same time stamp.
    dir.writeGuide("g.kvl", guideText("pearl"));
    EXPECT_EQ(cache.of(path).text(1), "Head\npearl  ");
    // A new file renamed over it, as kvl pack writes.
    const std::string other = dir.writeGuide("new.kvl", guideText("melon"));
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(cache.of(path).text(1), "Head\nmelon  ");
    // Gone: no texts.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_TRUE(cache.of(path).topics().empty());

    // A file changed longer than a tick of the file system's clock before it
    // was read is not read again while its stamp stays (a tick of zero here,
    // so that the test need not wait); a rewrite moves the stamp.
    guide::TextsCache settled(0.0);
    const std::string plum = dir.writeGuide("plum.kvl", guideText("plum"));
    EXPECT_EQ(settled.of(plum).text(1), "Head\nplum  ");
    EXPECT_EQ(settled.of(plum).text(1), "Head\nplum  ");
    EXPECT_EQ(settled.reads(), 1);
    dir.writeGuide("plum.kvl", guideText("grape and more"));
    EXPECT_EQ(settled.of(plum).text(1), "Head\ngrape and more  ");
    EXPECT_EQ(settled.reads(), 2);
}
