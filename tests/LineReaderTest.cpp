// The scrambled line reader and the topic table.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/TestUtil.h"
#include "view/GuideView.h"
#include "topics/GuideFormat.h"

namespace {

// A pane that is never shown: enough for reading topic files.
struct BarePane {
    // Members are built in declaration order, so the frame exists before the pane is given its
    // address. Swapping the two would hand the pane an unbuilt frame.
    zAppFrame frame{nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "t"};
    DrawPane* pane = new DrawPane(&frame, new zSizeWithParent, 0);
    // A destructor's body runs before the members are destroyed, so the pane goes while its frame
    // is still alive.
    ~BarePane() { delete pane; }
};

// The outcome of one read: the reader's return value and the buffer as a C string. The two can
// disagree in length, because a byte that ends the string early still counts in the result.
struct Line {
    int result;
    std::string text;
};

std::vector<Line> ReadAll(GuideView& p, const std::string& path, int16 maxbuf = 100, int limit = 50) {
    std::vector<Line> lines;
    p.EncryptFileOpen(path.c_str());
    std::vector<char> buf(static_cast<std::size_t>(maxbuf) + 1, 'x');
    for (int i = 0; i < limit; ++i) {
        const int r = p.EncryptFileGetline(buf.data(), maxbuf);
        lines.push_back({r, std::string(buf.data())});
        if (r == 0) break;
    }
    p.EncryptFileClose();
    return lines;
}

}  // namespace

TEST(Scramble, KeyDependsOnFileOffsetAndRoundTrips) {
    std::string a = "same\n", b = "xsame\n";
    guide::ScrambleBytes(a);
    guide::ScrambleBytes(b);
    // Dropping the scrambled "x" lines up the same five plain bytes, which sat at offset 0 in a
    // and at offset 1 in b.
    EXPECT_NE(a, b.substr(1));  // the same line at another offset is stored differently
    // Scrambling is its own inverse: a second pass from the same starting offset restores the
    // text.
    guide::ScrambleBytes(a);
    EXPECT_EQ(a, "same\n");
}

TEST(LineReader, LineResults) {
    TempFolder dir;
    GuideView view;
    const std::string plain = std::string("\n") + "\r\n" + "abc\r\n" + "ab\xFF" "cd\n" +
                              std::string(99, 'a') + "\n" + std::string(99, 'b') + "XYZ\n" + "\xFF" + "tail\n";
    const auto lines = ReadAll(view, dir.writeGuide("g.kvl", plain));
    const std::vector<Line> expected = {
        {1, ""},                        // LF alone
        {2, " "},                       // CR LF: the CR is a blank
        {5, "abc "},                    // three letters, CR, LF
        {6, "ab"},                      // 0xFF inside a line ends the string, not the line
        {100, std::string(99, 'a')},    // 99 bytes and LF: whole
        {100, std::string(99, 'b')},    // 100 bytes before LF: 99 kept, the 100th lost
        {3, "YZ"},                      // the rest is a line of its own
        {0, ""},                        // end marker
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].result, expected[i].result) << "line " << i;
        EXPECT_EQ(lines[i].text, expected[i].text) << "line " << i;
    }
}

TEST(LineReader, EndMarkerFirstReopenAndMissingFile) {
    TempFolder dir;
    GuideView view;
    EXPECT_EQ(ReadAll(view, dir.writeGuide("ff.kvl", "\xFFrest\n")).front().result, 0);

    const std::string path = dir.writeGuide("g.kvl", GuideText({"one", "two"}));
    const auto first = ReadAll(view, path);
    const auto second = ReadAll(view, path);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1].text, "two");
    EXPECT_EQ(first[1].text, second[1].text);

    const auto missing = ReadAll(view, dir.path("absent.kvl"));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].result, 0);
    EXPECT_EQ(missing[0].text, "");
}

TEST(LineReader, PhysicalEndEndsTheDataLikeTheMarker) {
    TempFolder dir;
    GuideView view;
    const auto lines = ReadAll(view, dir.writeGuide("nomarker.kvl", "one\ntwo"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[1].text, "two");  // a last line without LF is still a line
    EXPECT_EQ(lines[2].result, 0);
}

namespace {

struct TopicRow {
    int id, parent, color;
};

std::vector<TopicRow> Table(const GuideView& p) {
    std::vector<TopicRow> rows;
    for (int i = 1; i <= p.NumTopics; ++i) {
        rows.push_back({p.TopicArray[i].TopicId, p.TopicArray[i].TopicParent, p.TopicArray[i].TopicColor});
    }
    return rows;
}

// Comparing two vectors of rows in EXPECT_EQ uses this operator. It has to live in the namespace
// of TopicRow to be found from inside the standard library.
bool operator==(const TopicRow& a, const TopicRow& b) {
    return a.id == b.id && a.parent == b.parent && a.color == b.color;
}

// Lets a failed comparison print readable rows instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const TopicRow& r) {
    return o << "{" << r.id << ", parent " << r.parent << ", colour " << r.color << "}";
}

}  // namespace

TEST(TopicTable, ParentsColoursAndCounts) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<TopicRow> expected;
    };
    const std::vector<Case> cases = {
        {"tree",
         {"header", "1 2 1 A.BMP T", "2 5 2 A.BMP T", "3 8 2 A.BMP T", "4 0 2 A.BMP T", "5 0 3 A.BMP T",
          "6 0 3 A.BMP T", "8 0 3 A.BMP T", "9999"},
         {{1, 0, 1}, {2, 0, 2}, {3, 1, 3}, {4, 1, 4}, {5, 2, 2}, {6, 2, 2}, {8, 3, 3}}},
        // Topic 2 directly follows its parent, hence parent 0 (also above);
        // topic 9 finds none and keeps the colour of the search for topic 4.
        {"child after parent",
         {"h", "1 2 1 A T", "2 5 2 A T", "3 8 2 A T", "4 9 2 A T", "9 0 3 A T", "9999"},
         {{1, 0, 1}, {2, 0, 2}, {3, 1, 3}, {4, 1, 4}, {9, 0, 1}}},
        {"first record with child 0 stops every search",
         {"h", "1 0 1 A T", "2 0 2 A T", "3 0 2 A T", "9999"},
         {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}},
        {"level 2 only", {"h", "10 20 2 A T", "11 30 2 A T", "9999"}, {{10, 0, 1}, {11, 0, 2}}},
        {"header looks like a topic", {"1 2 1 A T", "9999"}, {}},
        {"end line that looks like a topic", {"h", "5 0 2 A T", "9999 1 2 A T", "6 0 2 A T"}, {{5, 0, 1}}},
    };
    TempFolder dir;
    GuideView view;
    for (const auto& c : cases) {
        view.ReadGuide(dir.writeGuide("t.kvl", GuideText(c.lines)));
        EXPECT_EQ(Table(view), c.expected) << c.name;
    }

    view.ReadGuide(dir.writeGuide("t.kvl", GuideText(cases[0].lines)));
    GuideView& p = view;
    const std::vector<std::pair<int, int>> brothers = {{2, 2}, {3, 1}, {4, 1}};
    for (auto [parent, n] : brothers) {
        p.GetNumberOfBrothers(static_cast<int16>(parent));
        EXPECT_EQ(p.NumberOfBrothers, n) << "parent " << parent;
    }
    p.GetNumberOfBoxesInLevel2();
    EXPECT_EQ(p.NumberOfBoxesInLevel2, 3);

    p.ReadGuide(dir.writeGuide("empty.kvl", GuideText({"header", "9999"})));
    EXPECT_EQ(p.NumTopics, 0);
    p.GetNumberOfBoxesInLevel2();
    EXPECT_EQ(p.NumberOfBoxesInLevel2, 1);
}

TEST(TopicTable, FieldsTitlesAndUnparsableLines) {
    TempFolder dir;
    GuideView view;
    GuideView& p = view;
    const std::string t52(52, 'x'), t70(70, 'y');
    const std::string plain = "header\n"
                              "12 40 2 ENGINE.BMP Engine and gearbox\n"
                              "13 50 2 CR.BMP   Title with CR\r\n"
                              "14 60 2 NOTITLE.BMP\n"
                              "15 70 2 LONG.BMP " + t52 + "\n"
                              "16 80 2 LONGER.BMP " + t70 + "\n"
                              "17 x\n"
                              "18 90 2 AVERYLONGPICTURENAME.JPEG t\n"
                              "9999\n\xFF";
    p.ReadGuide(dir.writeGuide("f.kvl", plain));
    ASSERT_EQ(p.NumTopics, 7);
    const Topic& a = p.TopicArray[1];
    EXPECT_EQ(a.TopicId, 12);
    EXPECT_EQ(a.TopicChild, 40);
    EXPECT_EQ(a.TopicLevel, 2);
    EXPECT_STREQ(a.TopicFileName, "ENGINE.BMP");
    EXPECT_EQ(std::string(a.TopicTitle), Padded("Engine and gearbox"));
    // CR LF ends: the CR is the title's last character before the blanks.
    EXPECT_EQ(std::string(p.TopicArray[2].TopicTitle), Padded("Title with CR "));
    EXPECT_EQ(std::string(p.TopicArray[3].TopicTitle), std::string(52, ' '));
    EXPECT_EQ(std::string(p.TopicArray[4].TopicTitle), t52);
    // Longer titles stay terminated strings: up to 60 characters are kept.
    EXPECT_EQ(std::string(p.TopicArray[5].TopicTitle), std::string(60, 'y'));
    // A line whose fields do not all parse keeps the previous line's values.
    const Topic& bad = p.TopicArray[6];
    EXPECT_EQ(bad.TopicId, 17);
    EXPECT_EQ(bad.TopicChild, 80);
    EXPECT_EQ(bad.TopicLevel, 2);
    EXPECT_STREQ(bad.TopicFileName, "LONGER.BMP");
    EXPECT_EQ(std::string(bad.TopicTitle), std::string(52, ' '));
    // A picture name longer than 12 characters is kept as read.
    EXPECT_STREQ(p.TopicArray[7].TopicFileName, "AVERYLONGPICTURENAME.JPEG");
}

TEST(TopicTable, HoldsAtMost99TopicsAndSurvivesBadFiles) {
    TempFolder dir;
    GuideView view;
    GuideView& p = view;
    std::vector<std::string> lines = {"header"};
    for (int i = 1; i <= 150; ++i) lines.push_back(std::to_string(i) + " 0 2 P.BMP T" + std::to_string(i));
    lines.push_back("9999");
    p.ReadGuide(dir.writeGuide("big.kvl", GuideText(lines)));
    EXPECT_EQ(p.NumTopics, 99);
    EXPECT_EQ(p.TopicArray[99].TopicId, 99);

    // A missing file, a folder and bytes of noise give a table and no crash.
    p.ReadGuide(dir.path("missing.kvl"));
    EXPECT_EQ(p.NumTopics, 0);
    p.ReadGuide(dir.path(""));
    EXPECT_EQ(p.NumTopics, 0);
    std::string noise;
    for (int i = 0; i < 5000; ++i) noise += static_cast<char>((i * 7919) & 0xFF);
    p.ReadGuide(dir.writeRaw("noise.kvl", noise));
    EXPECT_LE(p.NumTopics, 99);
}

TEST(DrawPaneState, NewPaneAndClearPane) {
    BarePane bp;
    DrawPane& p = *bp.pane;
    EXPECT_EQ(p.View().FirstPaint, 1);
    EXPECT_EQ(p.View().MaxWhere, 35);
    EXPECT_EQ(p.View().NumWhere, 0);
    EXPECT_EQ(p.View().CurrentIdInLevel2, -1);
    EXPECT_EQ(p.View().hdib, -1);
    EXPECT_EQ(p.View().ExpandImage + p.View().WhereImage + p.View().SpecialImage, 0);
    EXPECT_EQ(p.View().PaneFileName, std::string(26, ' '));
    EXPECT_EQ(p.View().BoxesTop, nullptr);
    EXPECT_EQ(p.View().HaveTextPane, 0);
    // The pane's 20 colours, in the order it declares them: LightBlue, Yellow,
    // Red, Purple, Pink, Orange, Grey, DarkBlue, Brown, GreyBlue, LightYellow,
    // GreyGreen, DeepBlue, White, Beige, Purple2, LightBrown, DarkPink,
    // Brown2, LightBlue2.
    const std::vector<zColor> colours = {
        {0, 255, 255},   {255, 255, 0},   {255, 0, 0},     {255, 0, 255},   {255, 0, 128},
        {255, 129, 0},   {192, 220, 192}, {0, 0, 255},     {130, 0, 0},     {0, 129, 129},
        {255, 255, 128}, {191, 191, 191}, {0, 0, 128},     {255, 255, 255}, {199, 159, 109},
        {93, 77, 141},   {156, 135, 114}, {197, 0, 76},    {225, 103, 69},  {54, 147, 208},
    };
    ASSERT_EQ(colours.size(), static_cast<std::size_t>(kPaneColourCount));
    for (std::size_t i = 0; i < colours.size(); ++i) EXPECT_EQ(p.*PaneColourValues()[i].field, colours[i]) << i;

    // ClearPane in a covered view (Where Been, Expanded Image) returns to the
    // normal view and keeps CurrentIdInLevel2.
    TempFolder dir;
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(dir.path("a.png"))));
    const std::string first = dir.writeGuide("f.kvl", GuideText({"h", "1 2 1 a.png T", "2 7 2 a.png Two", "7 0 3 a.png Seven", "9999"}));
    for (int (DrawPane::*cover)(zEvent*) : {&DrawPane::WhereBeen, &DrawPane::MakeImageExpand}) {
        PaneFixture f(640, 480);
        DrawPane& q = f.pane();
        f.open(first);
        f.click(60, 240);  // the second-level box: its children open, its picture shown
        ASSERT_EQ(q.View().CurrentIdInLevel2, 2);
        (q.*cover)(nullptr);
        ASSERT_EQ(q.View().SpecialImage, 1);
        q.ClearPane(dir.writeGuide("g.kvl", GuideText({"h", "1 2 1 A T", "9999"})));
        EXPECT_EQ(q.View().ExpandImage + q.View().WhereImage + q.View().SpecialImage, 0);
        EXPECT_EQ(q.View().CurrentIdInLevel2, 2);
        EXPECT_EQ(q.View().NumTopics, 1);
        EXPECT_EQ(q.View().PaneFileName, dir.path("g.kvl"));
    }
}
