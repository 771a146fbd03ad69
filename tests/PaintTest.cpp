// The paint cycle, the box column layout and box drawing, checked on the pane's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>

#include "tests/TestUtil.h"
#include "view/GuideView.h"
#include "toolkit/Fonts.h"
#include "toolkit/zDialogs.h"
#include "toolkit/SurfacePixels.h"
#include <QFontInfo>
#include <array>

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

bool IsBlack(const QImage& img, int x, int y) { return (img.pixel(x, y) & 0xFFFFFF) == (kBlack & 0xFFFFFF); }
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000; }

// Expects the outline of Rectangle(l, t, r, b) on its pixels: l..r-1, t..b-1.
void ExpectOutline(const QImage& img, int l, int t, int r, int b, const char* what) {
    const int mx = (l + r) / 2, my = (t + b) / 2;
    EXPECT_TRUE(IsBlack(img, l, my)) << what << " left";
    EXPECT_TRUE(IsBlack(img, r - 1, my)) << what << " right";
    EXPECT_TRUE(IsBlack(img, mx, t)) << what << " top";
    EXPECT_TRUE(IsBlack(img, mx, b - 1)) << what << " bottom";
    EXPECT_FALSE(IsBlack(img, mx, my)) << what << " inside";
}

// Bounding box of the dark (text) pixels inside r.
QRect DarkPixels(const QImage& img, const QRect& r) {
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (std::max({qRed(c), qGreen(c), qBlue(c)}) < 100) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

}  // namespace

TEST(PaintCycle, RegionsAndOutlinesForPaneSizes) {
    struct Case {
        int w, h;
        int trangH;
        QRect text, pict;  // as Rectangle's left, top, right, bottom
    };
    const std::vector<Case> cases = {
        {1000, 600, 333, {333, 400, 1000, 600}, {333, 0, 1000, 400}},
        {640, 480, 213, {213, 320, 639, 480}, {213, 0, 639, 320}},
        {1024, 748, 341, {341, 498, 1024, 747}, {341, 0, 1024, 498}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        PaneFixture f(c.w, c.h);
        DrawPane& p = f.pane();
        EXPECT_EQ(p.View().ScreenWidth, c.w);
        EXPECT_EQ(p.View().ScreenHeight, c.h);
        EXPECT_EQ(p.View().TrangXl, 0);
        EXPECT_EQ(p.View().TrangXr - p.View().TrangXl, c.trangH);
        EXPECT_EQ(p.View().TrangYb, c.h);
        const QImage img = f.pixels();
        ExpectOutline(img, 0, 0, c.w, c.h, "pane");
        // Rectangle(l, t, r, b) given as QRect(l, t, r, b) in the table.
        ExpectOutline(img, c.text.x(), c.text.y(), c.text.width(), c.text.height(), "text area");
        ExpectOutline(img, c.pict.x(), c.pict.y(), c.pict.width(), c.pict.height(), "picture area");
        // The history cells come from the first paint's size.
        EXPECT_FLOAT_EQ(p.View().WhereBoxWidth, static_cast<float>(c.w) / 7.0f);
        EXPECT_FLOAT_EQ(p.View().WhereBoxHeight, static_cast<float>(c.h) / 5.0f);
    }
}

TEST(PaintCycle, ResizeRepaintsFromTheNewSizeAndLaysOutTheHistoryCellsAgain) {
    TempFolder dir;
    PaneFixture f(640, 480);
    f.open(dir.writeGuide("g.kvl", GuideText({"h", "1 2 1 A T", "2 0 2 B Two", "3 0 2 C Three", "9999"})));
    f.resize(900, 600);
    DrawPane& p = f.pane();
    EXPECT_EQ(p.View().ScreenWidth, 900);
    EXPECT_EQ(p.View().ScreenHeight, 600);
    EXPECT_EQ(p.View().BoxesTop[3].BoxYb, 600);
    ExpectOutline(f.pixels(), 300, 400, 900, 600, "text area");
    EXPECT_FLOAT_EQ(p.View().WhereBoxWidth, 900 / 7.0f);
    EXPECT_EQ(p.View().WhereArray[4].WhereX, 385);
}

namespace {
// Sees every event of the objects it is installed on, and lets each through.
struct EventWatch : QObject {
    explicit EventWatch(std::function<void(QObject*, QEvent*)> seen) : seen_(std::move(seen)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        seen_(o, e);
        return false;
    }
    std::function<void(QObject*, QEvent*)> seen_;
};
}  // namespace

// The window's first paint at a new size shows the pane drawn at that size:
// the repaint runs within the resize, not after a paint of a white pane.
TEST(PaintCycle, TheFirstPaintAfterAResizeShowsThePaneDrawn) {
    TempFolder dir;
    PaneFixture f(640, 480);
    f.open(dir.writeGuide("g.kvl", GuideText({"h", "1 2 1 A T", "2 0 2 B Two", "3 0 2 C Three", "9999"})));
    QWidget* pane = f.pane().widget();
    std::vector<bool> drawn;  // for each paint after the resize: the new picture area's line drawn
    EventWatch watch([&](QObject*, QEvent* e) {
        if (e->type() == QEvent::Paint) drawn.push_back(f.pane().canvas()->surface().pixel(300, 200) == qRgb(0, 0, 0));
    });
    pane->installEventFilter(&watch);
    // On X the window system's expose comes with the new size, and the
    // window paints at once, before anything queued runs.
    f.frame().widget()->resize(900, 600);
    pane->repaint();
    ProcessPending();
    pane->removeEventFilter(&watch);
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(drawn.front());
}

TEST(PaintCycle, CoveredViewDrawsBoxesButNoWhiteRegions) {
    TempFolder dir;
    PaneFixture f(640, 480);
    f.open(dir.writeGuide("g.kvl", GuideText({"h", "1 2 1 A T", "2 0 2 B Two", "9999"})));
    DrawPane& p = f.pane();
    p.WhereBeen(nullptr);  // a covered view
    ASSERT_EQ(p.View().SpecialImage, 1);
    p.canvas()->surface().fill(Qt::green);
    p.draw(nullptr);  // a direct call, as the view commands make it
    const QImage img = f.pixels();
    EXPECT_EQ(At(img, 400, 100), qRgb(0, 255, 0));  // picture area not whitened
    EXPECT_EQ(At(img, 639, 240), qRgb(0, 255, 0));  // no pane outline
    EXPECT_EQ(At(img, 10, 240), qRgb(255, 0, 0));   // the level-1 box is drawn
}

TEST(PaintCycle, NoGuideShowsOnlyTheWhiteRegions) {
    PaneFixture f(640, 480);
    const QImage img = f.pixels();
    EXPECT_EQ(f.pane().View().NumBoxesTop, 0);
    EXPECT_EQ(CountColor(img, QRect(1, 1, 211, 478), kWhite), 211 * 478);
}

// A message raised while the pane draws (the first paint's notice) comes up
// over the pane as drawn so far: the drawing reaches the pane's window before
// the box is shown, not later from within the box's own event loop.
TEST(PaintCycle, AMessageFromWithinADrawComesUpOverTheDrawing) {
    PaneFixture f(640, 480);
    zDisplay* d = f.pane().canvas();
    QWidget* pane = f.pane().widget();
    bool painted = false, paintedWhenShown = false;
    int boxes = 0;
    EventWatch watch([&](QObject* o, QEvent* e) {
        if (o == pane && e->type() == QEvent::Paint) painted = painted || d->surface().pixel(150, 100) == qRgb(0, 0, 0);
        if (e->type() == QEvent::Show && qobject_cast<QMessageBox*>(o) != nullptr) {
            ++boxes;
            paintedWhenShown = painted;
        }
    });
    QCoreApplication::instance()->installEventFilter(&watch);
    d->lock();
    Rectangle(d->hDC(), 100, 100, 200, 200);
    AnswerNextModal();
    zMessage message(&f.pane(), "Drawn.", "KORVAL (R)", 0);
    d->unlock();
    QCoreApplication::instance()->removeEventFilter(&watch);
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(paintedWhenShown);
}

TEST(BoxLayout, StripsAndStackedBoxes) {
    struct Case {
        int height, boxes;
        std::vector<std::pair<int, int>> spans;
    };
    const std::vector<Case> cases = {
        {400, 3, {{0, 133}, {133, 266}, {266, 400}}},
        {401, 3, {{0, 133}, {133, 267}, {267, 401}}},
        {437, 11, {{0, 39}, {39, 79}, {79, 119}, {119, 158}, {158, 198}, {198, 238}, {238, 278},
                   {278, 317}, {317, 357}, {357, 397}, {397, 436}}},
    };
    TempFolder dir;
    PaneFixture f(640, 480);
    DrawPane& p = f.pane();
    for (const auto& c : cases) {
        std::vector<std::string> lines = {"h", "1 0 1 A Top"};
        for (int i = 0; i < c.boxes; ++i) lines.push_back(std::to_string(10 + i) + " 0 2 A T");
        lines.push_back("9999");
        p.ClearPane(dir.writeGuide("g.kvl", GuideText(lines)));
        p.InitTrang(0, 0, 213, static_cast<int16>(c.height));
        p.AddBoxesTop();
        ASSERT_EQ(p.View().NumBoxesTop, c.boxes + 1);
        const Box& top = p.View().BoxesTop[1];
        EXPECT_EQ(std::vector<int>({top.BoxXl, top.BoxXr, top.BoxYt, top.BoxYb}),
                  std::vector<int>({0, 21, 0, c.height}));
        for (int i = 0; i < c.boxes; ++i) {
            const Box& b = p.View().BoxesTop[i + 2];
            EXPECT_EQ((std::pair<int, int>(b.BoxYt, b.BoxYb)), c.spans[i]) << c.height << " box " << i;
            EXPECT_EQ(b.BoxXl, 21);
            EXPECT_EQ(b.BoxXr, 117);
        }
    }
    const std::vector<std::array<int, 4>> strips = {
        // width, TopXIncrement, XIncrement, Level2Xr
        {213, 21, 96, 117}, {214, 21, 96, 117}, {9, 0, 4, 4}};
    for (const auto& s : strips) {
        p.InitTrang(0, 0, static_cast<int16>(s[0]), 480);
        EXPECT_EQ(p.View().TopXIncrement, s[1]) << s[0];
        EXPECT_EQ(p.View().XIncrement, s[2]) << s[0];
        EXPECT_EQ(p.View().Level2Xr, s[3]) << s[0];
        EXPECT_EQ(p.View().Level2Xl, s[1]) << s[0];
    }
}

TEST(BoxLayout, LevelThreeStripFollowsCurrentIdInLevel2) {
    // The layout alone, in a view with no window.
    TempFolder dir;
    GuideView v;
    v.ReadGuide(dir.writeGuide("g.kvl", GuideText({"h", "1 2 1 A T", "2 5 2 A T", "3 8 2 A T", "4 0 2 A T",
                                                   "5 0 3 A T", "6 0 3 A T", "8 0 3 A T", "9999"})));
    v.SetRegions(zRect{0, 0, 640, 480});
    v.LayOutBoxes();
    EXPECT_EQ(v.NumBoxesLevel3, 0);  // no level-2 box entered yet
    EXPECT_EQ(v.NumBoxesTop, 4);     // level-3 topics never go there
    v.CurrentIdInLevel2 = 2;
    v.AddBoxesLevel3();
    ASSERT_EQ(v.NumBoxesLevel3, 2);
    EXPECT_EQ(std::vector<int>({v.BoxesLevel3[1].BoxXl, v.BoxesLevel3[1].BoxXr, v.BoxesLevel3[1].BoxYt,
                                v.BoxesLevel3[1].BoxYb, v.BoxesLevel3[2].BoxYt, v.BoxesLevel3[2].BoxYb}),
              std::vector<int>({117, 213, 0, 240, 240, 480}));
    v.CurrentIdInLevel2 = 4;  // no children
    v.AddBoxesLevel3();
    EXPECT_EQ(v.NumBoxesLevel3, 0);
}

TEST(BoxDrawing, FillColoursAndBorders) {
    PaneFixture f(640, 480);
    DrawPane& p = f.pane();
    const std::vector<std::pair<int, QRgb>> colours = {
        {1, qRgb(255, 0, 0)},   {2, qRgb(0, 255, 255)},   {3, qRgb(255, 255, 0)},   {13, qRgb(255, 255, 0)},
        {5, qRgb(191, 191, 191)}, {11, qRgb(192, 220, 192)}, {12, qRgb(0, 0, 255)},  {22, qRgb(0, 0, 255)},
        {0, kWhite},            {-1, kWhite},             {23, kWhite},             {9, qRgb(0, 129, 129)}};
    char title[] = "  ";
    p.canvas()->lock();
    for (const auto& [number, rgb] : colours) {
        p.DrawOneBox(300, 400, 100, 200, static_cast<int16>(number), title);
        const QImage img = p.canvas()->surface();
        EXPECT_EQ(At(img, 350, 150), rgb | 0xFF000000) << "colour number " << number;
    }
    p.DrawOneBox(300, 400, 100, 200, 1, title);
    QImage img = p.canvas()->surface().copy();
    EXPECT_TRUE(IsBlack(img, 300, 150));
    EXPECT_TRUE(IsBlack(img, 399, 150));
    EXPECT_EQ(At(img, 301, 150), qRgb(255, 0, 0));
    EXPECT_EQ(At(img, 400, 150), kWhite);  // right edge exclusive
    p.canvas()->unlock();

    // A highlighted box (the pointer on the first-level box, colour 1): a
    // border three pixels thick that grows inward.
    TempFolder dir;
    f.open(dir.writeGuide("g.kvl", GuideText({"h", "1 2 1 A T", "2 0 2 B Two", "9999"})));
    f.move(10, 240);
    img = f.pixels();
    for (int x : {0, 1, 2, 18, 19, 20}) EXPECT_TRUE(IsBlack(img, x, 300)) << x;
    EXPECT_EQ(At(img, 3, 300), qRgb(255, 0, 0));
    EXPECT_EQ(At(img, 17, 300), qRgb(255, 0, 0));
    EXPECT_TRUE(IsBlack(img, 10, 2));
    EXPECT_EQ(At(img, 10, 3), qRgb(255, 0, 0));
    EXPECT_TRUE(IsBlack(img, 21, 300));  // the second-level box's own one-pixel border
    EXPECT_EQ(At(img, 22, 300), qRgb(0, 255, 255));
}

TEST(BoxDrawing, VerticalAndHorizontalTitles) {
    PaneFixture f(640, 480);
    DrawPane& p = f.pane();
    p.canvas()->lock();

    // A level-1 box: upper case in place, one letter per 15-pixel line from y + 45 at x = 6.
    std::string vertical = Padded("Overview");
    p.DrawOneBox(0, 21, 0, 480, 1, vertical.data());
    EXPECT_EQ(vertical, Padded("OVERVIEW"));
    QImage img = p.canvas()->surface().copy();
    const QRect letters = DarkPixels(img, QRect(2, 2, 18, 476));
    EXPECT_GE(letters.left(), 6);
    EXPECT_LE(letters.right(), 20);
    EXPECT_GE(letters.top(), 45);
    EXPECT_LT(letters.top(), 60);
    EXPECT_GE(letters.bottom(), 150);  // the eighth letter, at 150
    EXPECT_LT(letters.bottom(), 165);

    // A level-2 box at (21, 133): "Engine" at (27, 137), "Parts" at (27, 152).
    std::string horizontal = Padded("Engine@Parts");
    p.DrawOneBox(21, 117, 133, 266, 3, horizontal.data());
    img = p.canvas()->surface().copy();
    const QRect line1 = DarkPixels(img, QRect(23, 135, 92, 152 - 135));
    const QRect line2 = DarkPixels(img, QRect(23, 152, 92, 15));
    EXPECT_GE(line1.top(), 137);
    EXPECT_GE(line1.left(), 27);
    EXPECT_FALSE(line2.isEmpty());
    EXPECT_GE(line2.left(), 27);
    EXPECT_TRUE(DarkPixels(img, QRect(23, 168, 92, 96)).isEmpty());
    EXPECT_GT(line1.width(), line2.width());  // "Engine" is wider than "Parts"

    // "AB@CD" with nothing behind it: "CD" falls in the two characters left out.
    char shortTitle[] = "AB@CD";
    p.DrawOneBox(21, 117, 266, 400, 3, shortTitle);
    img = p.canvas()->surface().copy();
    EXPECT_FALSE(DarkPixels(img, QRect(23, 270, 92, 15)).isEmpty());
    EXPECT_TRUE(DarkPixels(img, QRect(23, 285, 92, 110)).isEmpty());

    // After the first title the text background stays transparent.
    EXPECT_EQ(p.canvas()->textMode(), TRANSPARENT);
    p.canvas()->unlock();
}

TEST(Fonts, ResolveToDejaVu) {
    EXPECT_EQ(QFontInfo(SystemFont()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QFontInfo(SystemFixedFont()).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_LE(QFontMetrics(SystemFont()).height(), 15);
}

// The first surface made from pixels reserved ahead (as the viewer does at
// start) shows what a surface of its own would: white where nothing is
// drawn, the boxes and lines where they are, row by row at the pane's width.
// A reserve too small for the pane is given up for pixels of its own.
TEST(PaintCycle, AFirstSurfaceOnReservedPixelsShowsWhatItsOwnWould) {
    TempFolder dir;
    const std::string guide = dir.writeGuide("g.kvl", GuideText({"h", "1 2 1 A T", "2 0 2 B Two", "3 0 2 C Three", "9999"}));
    auto drawn = [&guide] {
        PaneFixture f(641, 479);  // an odd width: rows are not the reserve's
        f.open(guide);
        return f.pixels();
    };
    const QImage own = drawn();
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1024, 768}, {100, 100}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ReserveSurface(w, h);
        EXPECT_EQ(drawn(), own);
        EXPECT_EQ(TakeReservedPixels(1), nullptr);  // taken or given up by the first surface
    }
}

// A resize lays the surface out again in the pixels it has when it fits, in
// new ones when it does not: at each size the pane shows what a pane made at
// that size shows.
TEST(PaintCycle, AResizedSurfaceShowsWhatOneMadeAtItsSizeShows) {
    TempFolder dir;
    const std::string guide = dir.writeGuide("g.kvl", GuideText({"h", "1 2 1 A T", "2 0 2 B Two", "3 0 2 C Three", "9999"}));
    PaneFixture f(640, 480);
    f.open(guide);
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{401, 299}, {640, 480}, {703, 517}, {333, 517}, {640, 480}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        f.resize(w, h);
        PaneFixture fresh(w, h);
        fresh.open(guide);
        EXPECT_EQ(f.pixels(), fresh.pixels());
    }
}
