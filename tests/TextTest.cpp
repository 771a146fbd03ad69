// Topic text: finding a section, the heading row, the word wrap and the text pane.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>

#include "tests/TestUtil.h"
#include "toolkit/Charset.h"
#include "toolkit/Fonts.h"
#include "topics/MyTextPane.h"

namespace {

using Rows = std::vector<std::string>;

const std::vector<std::string> kTable = {"header", "1 2 1 A.BMP One", "2 0 2 B.BMP Two", "9999"};

std::string Section(int id, const std::string& heading, const std::vector<std::string>& text) {
    std::string s = "- " + std::to_string(id) + "\n" + heading + "\n";
    for (const auto& l : text) s += l + "\n";
    return s;
}

std::string Guide(const std::string& sections) {
    std::string s;
    for (const auto& l : kTable) s += l + "\n";
    return s + sections + "\xFF";
}

Rows Show(DrawPane& p, int id) {
    p.canvas()->lock();
    p.FillTextBuffer(static_cast<int16>(id));
    p.canvas()->unlock();
    return TextRows(p);
}

int CharWidth() { return QFontMetrics(SystemFixedFont()).horizontalAdvance(QLatin1Char('a')); }

}  // namespace

TEST(TopicText, HeadingParagraphsAndForcedBreaks) {
    struct Case {
        const char* name;
        std::string heading;
        std::vector<std::string> text;
        Rows expected;
    };
    const std::vector<Case> cases = {
        {"tab heading", "\tIndented", {"xy", ""}, {"         Indented", "xy ", ""}},
        {"heading kept as it is", "A@@B", {"xy", ""}, {"A@@B", "xy ", ""}},
        {"a one-character line closes the paragraph", "Head", {"ab", "c", "d", ""}, {"Head", "ab c", ""}},
        {"one row", "Head", {"Short text.", ""}, {"Head", "Short text. ", ""}},
        {"empty paragraph", "Head", {""}, {"Head", "", ""}},
        {"CR LF empty line ends it", "Head", {"Short.", "\r"}, {"Head", "Short.  ", ""}},
        {"joined lines", "Head", {"first line", "second line", ""}, {"Head", "first line second line ", ""}},
        {"@@ without blanks", "Head", {"one@@two", ""}, {"Head", "one", "two ", ""}},
        {"@@ with blanks", "Head", {"one @@ two", ""}, {"Head", "one ", "two ", ""}},
        {"two @@ make an empty row", "Head", {"one@@ @@two", ""}, {"Head", "one", "", "two ", ""}},
        {"leading blanks stay", "Head", {"   lead", ""}, {"Head", "   lead ", ""}},
    };
    TempFolder dir;
    PaneFixture f(640, 480);
    for (const auto& c : cases) {
        f.pane().ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, c.heading, c.text))));
        EXPECT_EQ(Show(f.pane(), 1), c.expected) << c.name;
    }
}

TEST(TopicText, WrapsAtTheMeasuredLimit) {
    // A pane 633 wide has a text area of exactly 422 pixels, so the limit is
    // 392 pixels: 56 cells of the fixed-pitch font.
    ASSERT_EQ(CharWidth(), 7);
    TempFolder dir;
    PaneFixture f(633, 480);
    DrawPane& p = f.pane();
    ASSERT_EQ(p.View().TextW, 422.0f);
    const std::string a(50, 'a');
    struct Case {
        std::string text;
        Rows expected;
    };
    const std::vector<Case> cases = {
        // 55 cells fit; with the blank behind them the candidate is 56 cells, at the limit.
        {a + " bbbb", {"H", a + " bbbb", ""}},
        // 56 cells exactly: at the limit, so the last word moves to the next row.
        {a + " bbbbb", {"H", a, "bbbbb ", ""}},
        // 54 cells and the blank behind them fit.
        {a + " bbb", {"H", a + " bbb ", ""}},
        // Later rows never start with a blank.
        {a + "     " + std::string(30, 'b'), {"H", a + "    ", std::string(30, 'b') + " ", ""}},
    };
    for (const auto& c : cases) {
        p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, "H", {c.text, ""}))));
        EXPECT_EQ(Show(p, 1), c.expected) << c.text.size() << " cells";
    }
}

// A copy gives the text as the guide holds it: rows that a wrap made from one
// line are joined again, with the blank the wrap dropped; a row the pane ran
// out of cells for continues without one; forced breaks stay line ends.
TEST(TopicText, CopyJoinsTheRowsAWrapMade) {
    TempFolder dir;
    PaneFixture f(633, 480);
    DrawPane& p = f.pane();
    const std::string a(50, 'a');
    const std::string heading(98, 'h');
    struct Case {
        const char* name;
        std::string heading;
        std::string text;
        std::string copied;
    };
    const std::vector<Case> cases = {
        {"wrapped", "H", a + " thousands of miles.", "H\n" + a + " thousands of miles. \n"},
        {"forced", "H", "one@@two", "H\none\ntwo \n"},
        {"wrapped, then forced", "H", a + " bbbbb cc@@dd", "H\n" + a + " bbbbb cc\ndd \n"},
        {"a heading wider than the pane", heading, "x y", heading + "\nx y \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, c.heading, {c.text, ""}))));
        std::string shown;
        for (const auto& r : Show(p, 1)) shown += "[" + r + "]";
        EXPECT_EQ(p.TextPane()->selectedText().toStdString(), c.copied) << shown;
    }
}

TEST(TopicText, FindsSectionsInAnyOrderAndNothingForAMissingOne) {
    TempFolder dir;
    PaneFixture f(640, 480);
    DrawPane& p = f.pane();
    p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(2, "Second", {"two", ""}) + Section(1, "First", {"one", ""}))));
    EXPECT_EQ(Show(p, 1), (Rows{"First", "one ", ""}));
    EXPECT_EQ(Show(p, 2), (Rows{"Second", "two ", ""}));
    EXPECT_EQ(Show(p, 7), Rows{});
    EXPECT_EQ(p.View().HaveTextPane, 1);
    EXPECT_EQ(p.View().LastTextId, 7);
    // The text pane covers the text area exactly.
    EXPECT_EQ(p.TextPane()->widget()->geometry(), QRect(213, 320, 426, 160));
}

TEST(TopicText, MarkersNeedANumberAndTheDataEndsAtTheMarker) {
    TempFolder dir;
    PaneFixture f(640, 480);
    DrawPane& p = f.pane();
    // "-- dashes" has no number as its second word: no marker, however it follows.
    p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, "Head", {"Text", ""}) + "-- dashes only\nNot a heading\nnor text\n\n")));
    EXPECT_EQ(Show(p, 1), (Rows{"Head", "Text ", ""}));

    // Text closed by the end marker ends there; what follows the marker is never read.
    std::string plain;
    for (const auto& l : kTable) plain += l + "\n";
    plain += "- 1\nHead\nlast words\n\xFF- 2\nHidden\nhidden text\n\n";
    p.ClearPane(dir.writeGuide("g.kvl", plain));
    EXPECT_EQ(Show(p, 1), (Rows{"Head", "last words ", ""}));
    EXPECT_EQ(Show(p, 2), Rows{});
    // The same without a marker: the physical end closes the section.
    plain = plain.substr(0, plain.find('\xFF'));
    p.ClearPane(dir.writeGuide("g.kvl", plain.substr(0, plain.size() - 1)));
    EXPECT_EQ(Show(p, 1), (Rows{"Head", "last words ", ""}));
    // A missing guide leaves an empty pane.
    p.ClearPane(dir.path("gone.kvl"));
    EXPECT_EQ(Show(p, 1), Rows{});
}

TEST(TopicText, LongWordsLongTextsAndNarrowAreasLoseNothing) {
    TempFolder dir;
    PaneFixture f(640, 480);
    DrawPane& p = f.pane();
    const int cw = CharWidth();
    const std::string huge(static_cast<std::size_t>(396 / cw + 10), 'w');  // wider than the limit by itself
    p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, "H", {"aa " + huge + " bb", ""}))));
    // The long row is continued by the pane past its 80 columns only when needed.
    EXPECT_EQ(Show(p, 1), (Rows{"H", "aa", huge, "bb ", ""}));

    // A text area of 30 pixels or less: one word a row, and the wrap ends.
    p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, "H", {"one two three", ""}))));
    f.resize(38, 480);  // a text area of 25 pixels
    p.draw(nullptr);
    ASSERT_LT(p.View().TextW, 30.0f);
    EXPECT_EQ(Show(p, 1), (Rows{"H", "one", "two", "three", ""}));
    f.resize(640, 480);
    p.draw(nullptr);

    // A paragraph far over 1921 bytes and a section of more than 49 rows: every word, every row.
    std::vector<std::string> lines;
    std::string all;
    for (int i = 0; i < 40; ++i) {
        std::string line;
        for (int w = 0; w < 9; ++w) line += Numbered("w", i * 9 + w, "xxxxx ");
        line += "@@";
        lines.push_back(line);
    }
    lines.push_back("");
    p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, "Long", lines))));
    const Rows rows = Show(p, 1);
    EXPECT_GT(rows.size(), 49u);
    EXPECT_EQ(rows.front(), "Long");
    std::string joined;
    for (std::size_t i = 1; i < rows.size(); ++i) joined += rows[i] + " ";
    for (int n = 0; n < 360; ++n) EXPECT_NE(joined.find(Numbered("w", n, "xxxxx")), std::string::npos) << n;
    // The scroll bar reaches the last row, once the event loop has run.
    ProcessPending();
    QScrollBar* bar = p.TextPane()->scrollBar();
    EXPECT_EQ(bar->maximum(), static_cast<int>(rows.size()) - p.TextPane()->visibleRows());
}

TEST(TopicText, GuideOnALongPath) {
    TempFolder dir;
    const std::string deep = dir.path(std::string(60, 'd') + "/" + std::string(60, 'e'));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(deep)));
    const std::string rel = std::string(60, 'd') + "/" + std::string(60, 'e') + "/guide.kvl";
    const std::string path = dir.writeGuide(rel, Guide(Section(2, "Deep", {"found", ""})));
    ASSERT_GT(path.size(), 130u);
    PaneFixture f(640, 480);
    f.open(path);
    EXPECT_EQ(f.pane().View().NumTopics, 2);
    EXPECT_EQ(Show(f.pane(), 2), (Rows{"Deep", "found ", ""}));
}

TEST(TopicText, RowsWiderThan80ColumnsStayWholeInAWidePane) {
    // A 1024-wide pane has a text area of 682 pixels: rows of up to 93 cells.
    TempFolder dir;
    PaneFixture f(1024, 600);
    DrawPane& p = f.pane();
    std::string words;
    while (words.size() < 84) words += "word ";
    words.pop_back();  // 84 cells: one row, wider than 80 columns
    p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, "H", {words + " tail", ""}))));
    const Rows rows = Show(p, 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], words + " tail ");
    // A row longer than the pane is wide still continues on the next row.
    const std::string heading(120, 'h');
    p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, heading.substr(0, 98), {"x y", ""}))));
    const Rows cut = Show(p, 1);
    ASSERT_EQ(cut.size(), 4u);
    EXPECT_EQ(cut[0] + cut[1], heading.substr(0, 98));
    EXPECT_LT(cut[0].size(), 98u);
}

// A TAB, a form feed and a soft hyphen are one cell each, like any other
// byte: in the wrap's measure, in the text pane's rows and in box titles.
TEST(TopicText, ControlBytesAreOneCellEach) {
    ASSERT_EQ(CharWidth(), 7);
    TempFolder dir;
    PaneFixture f(633, 480);
    DrawPane& p = f.pane();
    const std::string a(50, 'a');
    const std::string odd = "\t\f\xAD";
    struct Case {
        std::string text;
        Rows expected;
    };
    const std::vector<Case> cases = {
        // 55 cells: fits, as a + " bbbb" does.
        {a + " b" + odd, {"H", a + " b" + odd, ""}},
        // 56 cells: the last word moves on, as a + " bbbbb" does.
        {a + " b" + odd + "b", {"H", a, "b" + odd + "b ", ""}},
    };
    for (const auto& c : cases) {
        p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, "H", {c.text, ""}))));
        EXPECT_EQ(Show(p, 1), c.expected);
    }

    // Drawn, each is a blank cell.
    auto shown = [&](const std::string& text) {
        p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, "H", {text, ""}))));
        Show(p, 1);
        ProcessPending();
        return p.TextPane()->widget()->grab().toImage();
    };
    EXPECT_EQ(shown("x" + odd + "y"), shown("x   y"));

    // In a box title, each is as wide as a blank.
    auto title = [&](std::string text) {
        p.canvas()->lock();
        std::string t = Padded(text);
        p.DrawOneBox(100, 300, 100, 200, 3, t.data());
        p.canvas()->unlock();
        return p.canvas()->surface().copy(QRect(100, 100, 200, 100));
    };
    EXPECT_EQ(title("A" + odd + "B"), title("A   B"));
}

// Guide text is Windows-1252: the bytes 0x80 to 0x9F are its typographic
// characters, in box titles and in the text pane alike; its five undefined
// bytes are one blank cell.
TEST(TopicText, BytesAreWindows1252) {
    const char16_t expected[32] = {
        0x20AC, u' ',   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, u' ',   0x017D, u' ',   u' ',   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, u' ',   0x017E, 0x0178,
    };
    TempFolder dir;
    PaneFixture f(633, 480);
    DrawPane& p = f.pane();
    auto reference = [](QSize size, const QFont& font, int x, const QString& text) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(x, QFontMetrics(font).ascent(), text);
        return img;
    };
    for (int b = 0x80; b <= 0x9F; ++b) {
        SCOPED_TRACE(b);
        const QString shown = QStringLiteral("x") + QChar(expected[b - 0x80]) + QStringLiteral("x");
        const std::string bytes = std::string("x") + static_cast<char>(b) + "x";

        // A title, as the box draws it (transparent, on the white of a box).
        p.canvas()->lock();
        p.canvas()->surface().fill(Qt::white);
        TextOut(p.canvas()->hDC(), 0, 0, bytes.data(), 3);
        p.canvas()->unlock();
        const QImage title = p.canvas()->surface().copy(0, 0, 60, 15);
        EXPECT_EQ(title, reference(title.size(), SystemFont(), 0, shown));

        // The text pane's first row, its heading.
        p.ClearPane(dir.writeGuide("g.kvl", Guide(Section(1, bytes, {"t", ""}))));
        Show(p, 1);
        ProcessPending();
        QWidget* view = nullptr;
        for (QWidget* w : p.TextPane()->widget()->findChildren<QWidget*>()) {
            if (qobject_cast<QScrollBar*>(w) == nullptr && w->parentWidget() == p.TextPane()->widget()) view = w;
        }
        ASSERT_NE(view, nullptr);
        const QImage row = view->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, 60, 14);
        EXPECT_EQ(row, reference(row.size(), SystemFixedFont(), 2, shown));
    }
}

// Rows are measured from a table of byte advances: the same width as the
// whole row measured by the font, in both fonts.
TEST(TopicText, QuickMeasureEqualsTheFontsOwn) {
    PaneFixture f(640, 480);
    zDisplay* d = f.pane().canvas();
    std::vector<std::string> rows = {"", "a", "The quick brown fox jumps over the lazy dog.", "iiiiiiiiiiWWWWWWWWWW",
                                     "Caf\xE9 \x93quoted\x94 \x97 it\x92s \x80" "5", "tab\there\fand\xADsoft"};
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    rows.push_back(all);
    for (int stock : {SYSTEM_FONT, SYSTEM_FIXED_FONT}) {
        auto* font = new zFont(GetStockObject(stock), true);
        d->pushFont(font);
        const QFontMetrics fm(font->qfont());
        for (const auto& r : rows) {
            EXPECT_EQ(d->getTextDim(r.c_str(), static_cast<int>(r.size())).width,
                      fm.horizontalAdvance(ShownText(r.data(), static_cast<int>(r.size()))))
                << stock << ": " << r;
        }
        delete d->popFont();
    }
}
