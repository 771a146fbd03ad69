// The history grid and the picture views.
#include <gtest/gtest.h>

#include <QDir>
#include <QScrollBar>

#include "imagelib/imagelib.h"
#include "tests/TestUtil.h"
#include "topics/MyTextPane.h"

namespace {

QRgb Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

QColor Shade(int i) { return QColor::fromHsv((i * 37) % 360, 255, 200); }

// 640 x 480 pane, two guides in one folder, pictures p0.png ... p39.png.
struct HistoryFixture {
    TempFolder dir;
    std::unique_ptr<PaneFixture> fixture = std::make_unique<PaneFixture>(640, 480);
    DrawPane& p = fixture->pane();
    std::string guideA, guideB;
    HistoryFixture() {
        for (int i = 0; i < 40; ++i) {
            QImage img(40, 30, QImage::Format_RGB32);
            img.fill(Shade(i));
            img.save(QString::fromStdString(dir.path(Numbered("p", i, ".png"))));
        }
        guideA = dir.writeGuide("a.kvl", GuideText({"h", "1 2 1 p0.png A top", "2 0 2 p1.png A two", "9999",
                                                    "- 2", "Heading A2", "Text A2.", ""}));
        guideB = dir.writeGuide("b.kvl", GuideText({"h", "1 2 1 p2.png B top", "2 0 2 p3.png B two", "3 0 2 p4.png B three",
                                                    "9999", "- 3", "Heading B3", "Text B3.", ""}));
        fixture->open(guideA);
    }
    PaneFixture& f() { return *fixture; }
    // Selects a topic as a press would: its text, then its picture.
    void select(int textId, const std::string& picture) {
        p.canvas()->lock();
        p.FillTextBuffer(static_cast<int16>(textId));
        p.ShowPicture(picture);
        p.canvas()->unlock();
    }
    void command(int (DrawPane::*cmd)(zEvent*)) {
        ProcessPending();
        (p.*cmd)(nullptr);
        ProcessPending();
    }
};

}  // namespace

TEST(History, CellGeometryAndFramesOf640x480) {
    HistoryFixture t;
    DrawPane& p = t.p;
    EXPECT_FLOAT_EQ(p.View().WhereBoxWidth, 91.428574f);
    EXPECT_FLOAT_EQ(p.View().WhereBoxHeight, 96.0f);
    std::vector<int> xs, ys;
    for (int i = 1; i <= 7; ++i) xs.push_back(p.View().WhereArray[i].WhereX);
    for (int i = 1; i <= 35; i += 7) ys.push_back(p.View().WhereArray[i].WhereY);
    EXPECT_EQ(xs, (std::vector<int>{0, 91, 182, 274, 365, 457, 548}));
    EXPECT_EQ(ys, (std::vector<int>{0, 96, 192, 288, 384}));

    // Before any picture: a white pane with 35 empty frames.
    t.command(&DrawPane::WhereBeen);
    EXPECT_EQ(p.View().WhereImage, 1);
    EXPECT_EQ(p.View().SpecialImage, 1);
    const QImage img = t.f().pixels();
    for (auto [x, y, black] : std::vector<std::tuple<int, int, bool>>{
             {182, 50, true}, {273, 50, true}, {274, 50, true}, {200, 50, false},
             {200, 96, true}, {200, 95, false}, {639, 50, true}, {300, 300, false}}) {
        EXPECT_EQ(Rgb(img, x, y) == 0, black) << x << "," << y;
    }
    EXPECT_EQ(Rgb(img, 10, 200), 0xFFFFFFu);  // the boxes are covered
    t.f().click(150, 150);  // clicks do nothing
    EXPECT_EQ(p.View().WhereImage, 1);
    t.f().move(60, 80);  // moves are ignored
    EXPECT_EQ(p.View().CurrentIdInLevel2, -1);

    // Main Menu returns to the normal view with the text of topic 0: none.
    t.command(&DrawPane::MainMenu);
    EXPECT_EQ(p.View().WhereImage + p.View().SpecialImage, 0);
    EXPECT_EQ(p.View().HaveTextPane, 1);
    EXPECT_TRUE(TextRows(p).empty());
    EXPECT_EQ(Rgb(t.f().pixels(), 10, 200), 0xFF0000u);
    t.command(&DrawPane::MainMenu);  // not in the grid: nothing happens
    EXPECT_EQ(p.View().WhereImage, 0);
}

TEST(History, ThirtySixPicturesDropTheOldestAndEachThumbnailIsFreedOnce) {
    {
        HistoryFixture t;
        DrawPane& p = t.p;
        for (int i = 1; i <= 36; ++i) t.select(2, Numbered("p", i, ".png"));
        EXPECT_EQ(p.View().NumWhere, 35);
        EXPECT_EQ(p.View().WhereArray[1].WhereImageName, "p2.png");
        EXPECT_EQ(p.View().WhereArray[35].WhereImageName, "p36.png");
        EXPECT_EQ(p.View().WhereArray[35].WhereName, "p36.png");
        EXPECT_EQ(p.View().WhereArray[35].WhereTextId, 2);
        EXPECT_EQ(p.View().WhereArray[35].WhereFileName, t.guideA);
        EXPECT_EQ(p.PaneLibrary().thumbnailCount(), 35);  // the oldest one freed

        t.command(&DrawPane::WhereBeen);
        const QImage img = t.f().pixels();
        // Cell 1 shows the second picture; cell 35 (bottom right) the newest.
        EXPECT_EQ(Rgb(img, 45, 48), Shade(2).rgb() & 0xFFFFFF);
        EXPECT_EQ(Rgb(img, 548 + 45, 384 + 48), Shade(36).rgb() & 0xFFFFFF);
    }
}

TEST(History, ReturningToACellOfAnotherGuide) {
    HistoryFixture t;
    DrawPane& p = t.p;
    t.select(2, "p1.png");
    t.f().open(t.guideB);
    t.select(3, "p4.png");
    ASSERT_EQ(p.View().NumWhere, 2);

    t.command(&DrawPane::WhereBeen);
    t.f().click(91, 50);   // on the frame line between cells 1 and 2: nothing
    t.f().click(40, 0);    // on cell 1's top edge: nothing
    t.f().click(0, 40);    // on its left edge: nothing
    t.f().click(200, 50);  // an empty cell: nothing
    EXPECT_EQ(p.View().WhereImage, 1);
    EXPECT_EQ(p.View().PaneFileName, t.guideB);

    t.f().click(40, 40);  // cell 1: guide A, topic 2, picture p1
    EXPECT_EQ(p.View().WhereImage + p.View().SpecialImage, 0);
    EXPECT_EQ(p.View().PaneFileName, t.guideA);
    EXPECT_EQ(p.View().NumTopics, 2);
    EXPECT_EQ(TextRows(p), (std::vector<std::string>{"Heading A2", "Text A2. ", ""}));
    EXPECT_EQ(Rgb(t.f().pixels(), 421, 160), Shade(1).rgb() & 0xFFFFFF);
    EXPECT_EQ(Rgb(t.f().pixels(), 10, 200), 0xFF0000u);  // guide A's boxes
    EXPECT_EQ(p.View().NumWhere, 3);  // p1 differs from the last shown: added again

    t.command(&DrawPane::WhereBeen);
    t.f().click(200 + 45, 40);  // cell 3: p1 again, the picture shown last
    EXPECT_EQ(p.View().NumWhere, 3);
}

TEST(Views, NormalAndExpandedImage) {
    HistoryFixture t;
    DrawPane& p = t.p;
    t.command(&DrawPane::MakeImageExpand);  // no picture yet: refused
    EXPECT_EQ(p.View().ExpandImage, 0);
    t.command(&DrawPane::MakeImageNormal);  // not expanded: nothing
    EXPECT_EQ(p.View().ExpandImage, 0);

    t.select(2, "p5.png");
    ASSERT_EQ(p.View().HaveTextPane, 1);
    t.command(&DrawPane::MakeImageExpand);
    EXPECT_EQ(p.View().ExpandImage, 1);
    EXPECT_EQ(p.View().SpecialImage, 1);
    EXPECT_EQ(p.View().HaveTextPane, 0);
    const QRgb shade = Shade(5).rgb() & 0xFFFFFF;
    EXPECT_EQ(Rgb(t.f().pixels(), 320, 240), shade);  // over the whole pane
    EXPECT_EQ(Rgb(t.f().pixels(), 10, 240), shade);   // the column too
    t.f().click(10, 240);
    EXPECT_EQ(p.View().HaveTextPane, 0);
    t.command(&DrawPane::MakeImageExpand);  // twice: nothing
    EXPECT_EQ(p.View().ExpandImage, 1);

    t.command(&DrawPane::MakeImageNormal);
    EXPECT_EQ(p.View().ExpandImage + p.View().SpecialImage, 0);
    EXPECT_EQ(TextRows(p).front(), "Heading A2");
    EXPECT_EQ(Rgb(t.f().pixels(), 421, 160), shade);
    EXPECT_EQ(Rgb(t.f().pixels(), 10, 240), 0xFF0000u);
    EXPECT_EQ(p.View().NumWhere, 1);  // nothing was loaded again

    // A failed load: Expanded Image is refused.
    t.select(2, "nothere.png");
    t.command(&DrawPane::MakeImageExpand);
    EXPECT_EQ(p.View().ExpandImage, 0);
}

TEST(Views, FlagCombinations) {
    HistoryFixture t;
    DrawPane& p = t.p;
    t.select(2, "p6.png");
    // Expanded Image over the grid: the picture covers it and clicks still go to the grid.
    t.command(&DrawPane::WhereBeen);
    t.command(&DrawPane::MakeImageExpand);
    EXPECT_EQ(std::vector<int>({p.View().ExpandImage, p.View().WhereImage, p.View().SpecialImage}), std::vector<int>({1, 1, 1}));
    t.f().click(40, 40);  // cell 1, hidden under the picture: a hit
    EXPECT_EQ(std::vector<int>({p.View().ExpandImage, p.View().WhereImage, p.View().SpecialImage}), std::vector<int>({0, 0, 0}));

    // Expanded, Where Been, Main Menu: ExpandImage stays 1 and Expanded Image is refused.
    t.command(&DrawPane::MakeImageExpand);
    t.command(&DrawPane::WhereBeen);
    t.command(&DrawPane::MainMenu);
    EXPECT_EQ(std::vector<int>({p.View().ExpandImage, p.View().WhereImage, p.View().SpecialImage}), std::vector<int>({1, 0, 0}));
    const QImage before = t.f().pixels();
    t.command(&DrawPane::MakeImageExpand);
    EXPECT_EQ(t.f().pixels(), before);
    t.command(&DrawPane::MakeImageNormal);
    EXPECT_EQ(p.View().ExpandImage, 0);
}

// A resize leaves the pane showing what it showed, laid out for the new size:
// the text pane on the new text area with its text wrapped again, the held
// picture fitted to the new picture area (not read again), the highlighted
// box highlighted, the history cells and their thumbnails at the new size.
TEST(Views, AResizeKeepsWhatThePaneShows) {
    HistoryFixture t;
    DrawPane& p = t.p;
    const QRgb shade = Shade(7).rgb() & 0xFFFFFF;
    t.select(2, "p7.png");
    t.f().move(60, 200);  // highlights the level-2 box (21 to 117)
    const std::vector<std::string> rows = TextRows(p);
    const int loaded = p.PaneLibrary().loadedCount();

    struct Case {
        int w, h;
        QRect text;   // the text area: the text pane's geometry
        QPoint pict;  // centre of the normal picture area (PictX + PictW / 2, PictH / 2)
        int box2;     // left edge of the level-2 box
    };
    for (const Case& c : std::vector<Case>{{500, 360, {166, 240, 333, 120}, {166 + 161, 120}, 16},
                                           {900, 600, {300, 400, 600, 200}, {300 + 295, 200}, 30}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        t.f().resize(c.w, c.h);
        ASSERT_EQ(p.View().HaveTextPane, 1);
        EXPECT_EQ(p.TextPane()->widget()->geometry(), c.text);
        EXPECT_EQ(TextRows(p), rows);
        const QImage img = t.f().pixels();
        EXPECT_EQ(Rgb(img, c.pict.x(), c.pict.y()), shade);
        EXPECT_EQ(Rgb(img, c.box2 + 2, c.h / 2), 0u);  // the highlight's thick border
        EXPECT_NE(Rgb(img, c.box2 + 3, c.h / 2), 0u);
        EXPECT_EQ(p.PaneLibrary().loadedCount(), loaded);
        EXPECT_EQ(p.View().NumWhere, 1);
        EXPECT_FLOAT_EQ(p.View().WhereBoxWidth, static_cast<float>(c.w) / 7.0f);
        EXPECT_FLOAT_EQ(p.View().WhereBoxHeight, static_cast<float>(c.h) / 5.0f);
    }

    // Expanded: the picture fills the new pane (40 x 30 fitted in 700 x 500 is 666 x 500).
    t.command(&DrawPane::MakeImageExpand);
    t.f().resize(700, 500);
    QImage img = t.f().pixels();
    EXPECT_EQ(Rgb(img, 350, 250), shade);
    EXPECT_EQ(Rgb(img, 18, 250), shade);
    EXPECT_EQ(Rgb(img, 16, 250), 0xFFFFFFu);
    EXPECT_EQ(Rgb(img, 683, 250), 0xFFFFFFu);
    t.command(&DrawPane::MakeImageNormal);

    // Where Been on screen: drawn again with 80 x 80 cells, the thumbnail refitted (80 x 60).
    t.command(&DrawPane::WhereBeen);
    t.f().resize(560, 400);
    img = t.f().pixels();
    EXPECT_EQ(Rgb(img, 40, 40), shade);
    EXPECT_EQ(Rgb(img, 40, 5), 0xFFFFFFu);
    EXPECT_EQ(Rgb(img, 80, 40), 0u);   // the frame between cells 1 and 2
    EXPECT_EQ(Rgb(img, 120, 80), 0u);  // the frame between rows 1 and 2
    EXPECT_EQ(Rgb(img, 480, 320), 0u);
    EXPECT_EQ(Rgb(img, 500, 360), 0xFFFFFFu);
    t.f().click(40, 40);  // the cell at its new place leads back
    EXPECT_EQ(p.View().WhereImage, 0);
    EXPECT_EQ(TextRows(p), rows);
    EXPECT_EQ(p.TextPane()->widget()->geometry(), QRect(186, 266, 373, 133));
}

// A resize keeps the reader's place: the row at the top (as near as the new
// wrap allows), the selection and the marks stay on the same characters.
TEST(Views, AResizeKeepsTheReadingPlace) {
    TempFolder dir;
    PaneFixture f(640, 480);
    DrawPane& p = f.pane();
    std::vector<std::string> lines = {"h", "1 2 1 none.png Top", "2 0 2 none.png Long", "9999", "- 2", "Heading"};
    std::string line;
    for (int w = 0; w < 700; ++w) {
        const std::string word = Numbered("word", w, " ");
        if (line.size() + word.size() > 90) {
            lines.push_back(line);
            line.clear();
        }
        line += word;
    }
    lines.push_back(line);
    lines.push_back("");
    f.open(dir.writeGuide("long.kvl", GuideText(lines)));
    f.click(60, 240);  // the second-level box
    ASSERT_EQ(p.View().HaveTextPane, 1);
    const QString all = p.TextPane()->selectedText();  // nothing selected: the whole text
    p.TextPane()->scrollBar()->setValue(18);
    int top = p.TextPane()->sourceOffsetOf({18, 0});
    p.TextPane()->select({20, 3}, {23, 7});
    const QString selected = p.TextPane()->selectedText();
    const int from = p.TextPane()->sourceOffsetOf({20, 3}), to = p.TextPane()->sourceOffsetOf({23, 7});
    p.TextPane()->scrollBar()->setValue(18);
    p.TextPane()->mark({QStringLiteral("word123")});
    for (const QSize size : {QSize(500, 360), QSize(900, 700), QSize(640, 480)}) {
        SCOPED_TRACE(size.width());
        f.resize(size.width(), size.height());
        ASSERT_EQ(p.View().HaveTextPane, 1);
        EXPECT_EQ(p.TextPane()->selectedText(), selected);
        EXPECT_EQ(p.TextPane()->marked(), QStringList{QStringLiteral("word123")});
        // The row at the top holds the character that was at the top.
        const int row = p.TextPane()->scrollBar()->value();
        EXPECT_LE(p.TextPane()->sourceOffsetOf({row, 0}), top);
        EXPECT_GT(p.TextPane()->sourceOffsetOf({row + 1, 0}), top);
        top = p.TextPane()->sourceOffsetOf({row, 0});
        // The text as the guide holds it, whatever the wrap.
        p.TextPane()->selectAll();
        EXPECT_EQ(p.TextPane()->selectedText(), all);
        p.TextPane()->select(p.TextPane()->cellAtSource(from), p.TextPane()->cellAtSource(to));
        p.TextPane()->scrollBar()->setValue(row);
    }
}

// A resize keeps each box's state as it was, in its own strip: a box drawn
// plain by a press elsewhere stays plain; a third-strip highlight stays in
// the third strip even where its number is also a second-level box's.
TEST(Views, AResizeKeepsEachBoxsState) {
    TempFolder dir;
    PaneFixture f(640, 480);
    DrawPane& p = f.pane();
    // Topic 5 is a second-level box and, under topic 2, a third-level child.
    f.open(dir.writeGuide("shared.kvl", GuideText({"h", "1 2 1 a.png Top", "2 4 2 a.png Two", "5 10 2 a.png Five",
                                                    "4 0 3 a.png Four", "5 0 3 a.png Five under two",
                                                    "10 0 3 a.png Ten", "9999"})));
    const auto thick = [&f](int x, int y) { return (f.pixels().pixel(x + 2, y) & 0xFFFFFF) == 0; };

    // Pressed, then a press in the picture area: the box is drawn plain.
    f.click(60, 120);
    ASSERT_TRUE(thick(21, 120));
    f.click(400, 100);
    ASSERT_FALSE(thick(21, 120));
    f.resize(500, 360);
    EXPECT_FALSE(thick(16, 90));

    // The third strip's topic 5 highlighted.
    f.resize(640, 480);
    f.move(60, 120);   // topic 2: its children 4 and 5 in the third strip
    f.move(160, 350);  // the third strip's topic 5
    ASSERT_TRUE(thick(117, 350));
    ASSERT_FALSE(thick(21, 350));
    f.resize(500, 360);
    EXPECT_EQ(p.View().CurrentIdInLevel2, 2);
    EXPECT_TRUE(thick(91, 270));   // the third strip's box 5
    EXPECT_FALSE(thick(16, 270));  // the second-level box 5
    EXPECT_FALSE(thick(16, 90));
    // Another box of the third strip takes the highlight.
    f.move(130, 90);
    EXPECT_EQ(static_cast<int>(p.View().SaveId), 4);
    EXPECT_TRUE(thick(91, 90));
    EXPECT_FALSE(thick(91, 270));
}

// Leaving Where Been or Expanded Image by the menu or a click on a cell
// repaints the boxes plain: no box is highlighted (the keys' return
// highlights the topic's box; that is the desktop layer's).
TEST(Views, APointersReturnLeavesEveryBoxPlain) {
    HistoryFixture t;
    DrawPane& p = t.p;
    t.f().click(60, 240);  // the second-level box: selected and highlighted
    ASSERT_NE(p.View().SaveYb, 0.0f);
    t.command(&DrawPane::WhereBeen);
    t.command(&DrawPane::MainMenu);
    EXPECT_EQ(p.View().SaveYb, 0.0f);
    t.command(&DrawPane::WhereBeen);
    t.f().click(40, 40);  // the first cell leads back
    EXPECT_EQ(p.View().WhereImage, 0);
    EXPECT_EQ(p.View().SaveYb, 0.0f);
    t.command(&DrawPane::MakeImageExpand);
    t.command(&DrawPane::MakeImageNormal);
    EXPECT_EQ(p.View().SaveYb, 0.0f);
}
