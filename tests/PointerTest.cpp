// Pointer tracking and selection, driven with real Qt mouse events.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "tests/TestUtil.h"

namespace {

QRgb Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
bool Black(const QImage& img, int x, int y) { return Rgb(img, x, y) == 0; }

// In a 640 x 480 pane the column is 213 wide: strips 0-21, 21-117, 117-213.
// Level-2 boxes 2, 3, 4 stack at y 0-160, 160-320, 320-480.
struct PointerFixture {
    TempFolder dir;
    PaneFixture f{640, 480};
    DrawPane& p = f.pane();
    PointerFixture() {
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(dir.path("g"))));
        for (auto [name, colour] : std::vector<std::pair<const char*, QColor>>{
                 {"g/one.png", Qt::red}, {"g/two.png", Qt::blue}, {"g/five.png", Qt::green}}) {
            QImage img(40, 30, QImage::Format_RGB32);
            img.fill(colour);
            img.save(QString::fromStdString(dir.path(name)));
        }
        std::string plain = GuideText({"h", "1 2 1 one.png Top", "2 5 2 two.png Two", "3 8 2 one.png Three",
                                        "4 0 2 two.png Four", "5 0 3 five.png Five", "6 0 3 one.png Six",
                                        "8 0 3 one.png Eight", "9999", "- 5", "Five", "Text of five.", "",
                                        "- 2", "Two", "Text of two.", ""});
        f.open(dir.writeGuide("g/guide.kvl", plain));
    }
    std::vector<std::string> rows() { return TextRows(p); }
    QRgb picture() { return Rgb(f.pixels(), 421, 160); }
};

}  // namespace

TEST(Pointer, PointInsideIsStrict) {
    PaneFixture f(100, 100);
    DrawPane& p = f.pane();
    const std::vector<std::tuple<int, int, int>> cases = {
        {5, 5, 1}, {0, 5, 0}, {10, 5, 0}, {5, 0, 0}, {5, 10, 0}, {-1, 5, 0}, {9, 9, 1}};
    for (auto [x, y, in] : cases) {
        EXPECT_EQ(p.PointInside(static_cast<int16>(x), static_cast<int16>(y), 0, 10, 0, 10), in) << x << "," << y;
    }
}

TEST(Pointer, MovesHighlightAndOpenTheLevelThreeStrip) {
    PointerFixture t;
    DrawPane& p = t.p;
    t.f.move(60, 80);  // into level-2 box 2
    QImage img = t.f.pixels();
    EXPECT_TRUE(Black(img, 23, 80));  // 3-pixel border, inside the box
    EXPECT_EQ(Rgb(img, 24, 80), 0x00FFFFu);
    EXPECT_EQ(p.View().CurrentIdInLevel2, 2);
    ASSERT_EQ(p.View().NumBoxesLevel3, 2);  // topics 5 and 6
    EXPECT_EQ(Rgb(img, 160, 120), 0x00FFFFu);  // the children have their parent's colour

    t.f.move(60, 200);  // on to box 3: box 2 plain again, box 3 highlighted, its child shown
    img = t.f.pixels();
    EXPECT_EQ(Rgb(img, 23, 80), 0x00FFFFu);
    EXPECT_TRUE(Black(img, 23, 200));
    EXPECT_EQ(p.View().CurrentIdInLevel2, 3);
    EXPECT_EQ(p.View().NumBoxesLevel3, 1);
    EXPECT_EQ(Rgb(img, 160, 300), 0xFFFF00u);

    t.f.move(10, 200);  // a level-1 box leaves the strip alone
    EXPECT_EQ(p.View().CurrentIdInLevel2, 3);
    EXPECT_TRUE(Black(t.f.pixels(), 2, 200));

    t.f.move(400, 200);  // out of the column: the last box stays highlighted
    EXPECT_TRUE(Black(t.f.pixels(), 2, 200));
    EXPECT_EQ(p.View().SaveId, 1.0f);

    t.f.move(60, 320);  // exactly on the line between boxes 3 and 4: no box
    EXPECT_FALSE(Black(t.f.pixels(), 2, 200));  // the remembered box is drawn plain
    EXPECT_EQ(p.View().CurrentIdInLevel2, 3);

    t.f.move(60, 400);  // box 4 has no children: the strip's old boxes stay but no longer react
    EXPECT_EQ(p.View().NumBoxesLevel3, 0);
    EXPECT_EQ(Rgb(t.f.pixels(), 160, 300), 0xFFFF00u);
    t.f.move(160, 300);
    EXPECT_EQ(Rgb(t.f.pixels(), 119, 300), 0xFFFF00u);  // not highlighted
}

TEST(Pointer, PressSelectsTextAndPicture) {
    PointerFixture t;
    DrawPane& p = t.p;
    t.f.move(60, 80);
    t.f.click(160, 100);  // level-3 box of topic 5
    EXPECT_EQ(t.rows(), (std::vector<std::string>{"Five", "Text of five. ", ""}));
    EXPECT_EQ(p.View().CurImageName, "five.png");
    EXPECT_EQ(t.picture(), 0x00FF00u);
    EXPECT_EQ(p.View().NumWhere, 1);
    EXPECT_EQ(p.View().LeftButtonDown, 0);
    EXPECT_TRUE(Black(t.f.pixels(), 119, 100));  // highlighted again after the press drew it plain

    t.f.click(60, 80);  // level-2 box 2
    EXPECT_EQ(t.rows(), (std::vector<std::string>{"Two", "Text of two. ", ""}));
    EXPECT_EQ(t.picture(), 0x0000FFu);
}

TEST(Pointer, PressOnALineSelectsTheNextBoxEnteredWhileHeld) {
    PointerFixture t;
    DrawPane& p = t.p;
    t.f.press(60, 160);  // on the line between boxes 2 and 3
    EXPECT_EQ(p.View().LeftButtonDown, 1);
    EXPECT_EQ(p.View().HaveTextPane, 0);
    QTest::mouseMove(p.widget(), QPoint(60, 80));  // still held
    EXPECT_EQ(p.View().HaveTextPane, 1);
    EXPECT_EQ(t.rows().front(), "Two");
    t.f.release(60, 80);
    EXPECT_EQ(p.View().LeftButtonDown, 0);

    // A press outside the column (in the picture area), released there,
    // selects nothing later.
    t.f.click(400, 100);
    t.f.move(60, 400);
    ASSERT_EQ(p.View().HaveTextPane, 1);
    EXPECT_EQ(t.rows().front(), "Two");
    // That press drew the remembered box plain but kept it: moving back into it does not
    // highlight it until another box was entered.
    t.f.move(400, 100);
    t.f.click(400, 100);
    EXPECT_FALSE(Black(t.f.pixels(), 23, 400));
    t.f.move(60, 400);
    EXPECT_FALSE(Black(t.f.pixels(), 23, 400));
}

// Qt hands a release to the pressed widget wherever it happens; one outside
// the pane is not the pane's, so the button stays down for the pane and the
// next box entered is selected.
TEST(Pointer, AReleaseOutsideThePaneDoesNotReachIt) {
    PointerFixture t;
    DrawPane& p = t.p;
    t.f.press(400, 400);  // outside the column: nothing selected
    for (QPoint outside : {QPoint(-5, 200), QPoint(700, 200), QPoint(300, 480)}) {
        QTest::mouseRelease(p.widget(), Qt::LeftButton, {}, outside);
        EXPECT_EQ(p.View().LeftButtonDown, 1) << outside.x() << "," << outside.y();
    }
    t.f.move(60, 80);
    EXPECT_EQ(p.View().HaveTextPane, 1);
    EXPECT_EQ(t.rows().front(), "Two");
    t.f.release(60, 80);
    EXPECT_EQ(p.View().LeftButtonDown, 0);
}

TEST(Pointer, CoveredViewsIgnoreMovesAndPresses) {
    PointerFixture t;
    DrawPane& p = t.p;
    t.f.click(60, 80);  // the second-level box: its picture shown
    p.MakeImageExpand(nullptr);
    ASSERT_EQ(p.View().SpecialImage, 1);
    const QImage before = t.f.pixels();
    t.f.move(60, 300);
    t.f.click(60, 300);
    EXPECT_EQ(t.f.pixels(), before);
    EXPECT_EQ(p.View().HaveTextPane, 0);
    EXPECT_EQ(p.View().CurrentIdInLevel2, 2);
    EXPECT_EQ(p.View().LeftButtonDown, 0);
}

TEST(Pointer, MovesBetweenOpeningAGuideAndItsRepaintFindNothingStale) {
    PointerFixture t;
    DrawPane& p = t.p;
    t.f.move(60, 80);  // box 2 highlighted, its children shown
    ASSERT_NE(p.View().SaveYb, 0.0f);
    // The next guide is read; its repaint has not run yet when the pointer moves.
    p.ClearPane(t.dir.writeGuide("g/other.kvl", GuideText({"h", "1 0 1 one.png Other", "9999"})));
    const QImage before = t.f.pixels();
    QTest::mouseMove(p.widget(), QPoint(60, 200));
    QTest::mousePress(p.widget(), Qt::LeftButton, {}, QPoint(160, 100));
    QTest::mouseRelease(p.widget(), Qt::LeftButton, {}, QPoint(160, 100));
    EXPECT_EQ(t.f.pixels(), before);  // no box of the old guide drawn, none selected
    EXPECT_EQ(p.View().HaveTextPane, 0);
    p.canvas()->setDirty(1);  // the repaint File/Open asks for: the new guide's boxes
    ProcessPending();
    EXPECT_EQ(p.View().NumBoxesTop, 1);
}
