// Pictures prepared while the pointer rests on a box, and pictures kept at
// the size of the picture area.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QMessageBox>
#include <QPainter>
#include <cstdio>
#include <functional>

#include "imagelib/Decode.h"
#include "imagelib/Prepare.h"
#include "imagelib/imagelib.h"
#include "tests/TestUtil.h"

namespace {

// A picture with detail at every scale: a smooth scale or a reduced decode
// that differs shows in its pixels.
QImage Detailed(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int t = ((x * 7 + seed) ^ (y * 13)) & 31;
            line[x] = qRgb((x * 255 / w + t + seed) & 255, (y * 255 / h + t) & 255, (128 + t * 3 + seed) & 255);
        }
    }
    return img;
}

std::string SavePicture(const std::string& path, const QImage& img, const char* format) {
    QImageWriter w(QString::fromStdString(path), format);
    w.setQuality(90);
    EXPECT_TRUE(w.write(img)) << path;
    return path;
}

// Sets a file's modification time to t seconds (the rewrite of a file within
// the clock's granularity would otherwise keep its time).
void SetMtime(const std::string& path, long t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The picture the library keeps for a file when it decodes it itself.
QImage Direct(const std::string& path, QSize show, int ratio = 1) {
    QImage img;
    QSize full;
    EXPECT_EQ(imagelib::DecodeFile(path.c_str(), show, img, full, ratio), imagelib::Result::Ok) << path;
    return img;
}

// The pixels the library draws for a handle into a w x h surface.
QImage Drawn(const PictureLibrary& library, std::int16_t h, int w, int ht) {
    QImage target(w, ht, QImage::Format_RGB32);
    target.fill(Qt::black);
    zDC dc;
    dc.painter.begin(&target);
    library.IMG_DISPLAY_BITMAP(h, &dc, 0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(ht));
    dc.painter.end();
    return target;
}

}  // namespace

// A prepared picture serves a decompress only when it is the same file,
// unchanged, at the same size; otherwise the file is read as without it, and
// what is shown is the file as it is now.
TEST(Prepare, ServesOnlyTheSameFileAtTheSameSize) {
    struct Case {
        const char* name;
        std::function<void(const std::string&, const TempFolder&)> change;
        QSize show;  // the display size at the press
        int ratio;
        bool served;
    };
    const auto none = [](const std::string&, const TempFolder&) {};
    const std::vector<Case> cases = {
        {"the same file", none, {400, 300}, 1, true},
        {"rewritten in place, same length",
         [](const std::string& f, const TempFolder&) {
             SavePicture(f, Detailed(900, 600, 77), "BMP");
             SetMtime(f, 2000000000);
         },
         {400, 300}, 1, false},
        {"replaced by another file of the same time",
         [](const std::string& f, const TempFolder& dir) {
             const std::string other = SavePicture(dir.path("other.bmp"), Detailed(900, 600, 99), "BMP");
             SetMtime(other, 1000000000);
             ASSERT_EQ(std::rename(other.c_str(), f.c_str()), 0);
         },
         {400, 300}, 1, false},
        {"another size after a resize", none, {500, 400}, 1, false},
        {"the expanded view's size", none, {640, 480}, 1, false},
        {"another device ratio", none, {400, 300}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string file = SavePicture(dir.path("p.bmp"), Detailed(900, 600, 1), "BMP");
        SetMtime(file, 1000000000);
        PictureLibrary library;
        library.setDisplaySize(400, 300);
        library.prepare(file.c_str());
        library.preparer()->waitIdle();
        ASSERT_EQ(library.preparer()->readyCount(), 1);
        c.change(file, dir);
        library.setDisplaySize(c.show.width(), c.show.height(), c.ratio);
        const int before = library.callerDecodes();
        const std::int16_t h = library.IMG_DECOMPRESS_BITMAP(file.c_str());
        ASSERT_GE(h, 0);
        EXPECT_EQ(library.callerDecodes() - before, c.served ? 0 : 1);
        // Whichever way it came, the picture is the file as it is now, at that size.
        const QImage got = Drawn(library, h, 400, 300);
        PictureLibrary fresh;  // current now
        fresh.setDisplaySize(c.show.width(), c.show.height(), c.ratio);
        EXPECT_EQ(got, Drawn(fresh, fresh.IMG_DECOMPRESS_BITMAP(file.c_str()), 400, 300));
    }
}

// Each request supersedes the work of the one before that is not done; at
// most two prepared pictures are kept, the one used last kept longest.
TEST(Prepare, ANewRequestSupersedesAndTwoAreKept) {
    TempFolder dir;
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(SavePicture(dir.path(Numbered("p", i, ".jpg")), Detailed(1600, 1200, i * 40), "JPEG"));
    }
    PictureLibrary library;
    library.setDisplaySize(400, 300);
    auto servedWithoutDecode = [&library](const std::string& f) {
        const int before = library.callerDecodes();
        const std::int16_t h = library.IMG_DECOMPRESS_BITMAP(f.c_str());
        library.IMG_DELETE_BITMAP(h);
        return h >= 0 && library.callerDecodes() == before;
    };

    // Asked for A, then at once for B: only B is prepared, whether A had
    // started or not.
    library.prepare(files[0].c_str());
    library.prepare(files[1].c_str());
    library.preparer()->waitIdle();
    EXPECT_EQ(library.preparer()->readyCount(), 1);
    EXPECT_TRUE(servedWithoutDecode(files[1]));
    EXPECT_FALSE(servedWithoutDecode(files[0]));

    // Cancelled: nothing new is kept.
    library.prepare(files[2].c_str());
    library.cancelPrepare();
    library.preparer()->waitIdle();
    EXPECT_EQ(library.preparer()->readyCount(), 1);

    // A, then C, each finished: B (used) and A and C make three; the oldest goes.
    library.prepare(files[0].c_str());
    library.preparer()->waitIdle();
    library.prepare(files[2].c_str());
    library.preparer()->waitIdle();
    EXPECT_EQ(library.preparer()->readyCount(), 2);
    EXPECT_FALSE(servedWithoutDecode(files[1]));
    EXPECT_TRUE(servedWithoutDecode(files[0]));
    EXPECT_TRUE(servedWithoutDecode(files[2]));

    // A request for a picture prepared already, unchanged, decodes nothing.
    const int decodes = library.preparer()->threadDecodes();
    library.prepare(files[2].c_str());
    library.preparer()->waitIdle();
    EXPECT_EQ(library.preparer()->threadDecodes(), decodes);

    // Missing and broken files are not prepared; the press finds them as before.
    const std::string broken = dir.writeRaw("broken.jpg", std::string("\xFF\xD8\xFF", 3) + std::string(100, 'x'));
    for (const std::string& f : {dir.path("missing.png"), broken}) {
        library.prepare(f.c_str());
        library.preparer()->waitIdle();
        EXPECT_LT(library.IMG_DECOMPRESS_BITMAP(f.c_str()), 0) << f;
    }
}

// A picture is kept at the size of the picture area in device pixels: drawn
// there pixel for pixel, at a ratio of 2 as at 1.
TEST(KeptAtTheArea, DrawnWithoutASecondScale) {
    struct Case {
        QSize full, area;
        int ratio;
        QSize kept;
    };
    for (const Case& c : std::vector<Case>{{{4000, 3000}, {416, 320}, 1, {416, 312}},
                                           {{4000, 3000}, {832, 640}, 2, {832, 624}},
                                           {{3000, 4001}, {843, 656}, 1, {491, 656}},
                                           {{3001, 4000}, {1686, 1312}, 2, {984, 1312}},
                                           {{300, 200}, {832, 640}, 2, {300, 200}}}) {
        const QSize kept = imagelib::KeptSize(c.full, c.area, c.ratio);
        EXPECT_EQ(kept, c.kept) << c.full.width() << "x" << c.full.height() << " at " << c.ratio;
        if (kept == c.full) continue;
        // What the draw fits the kept picture to, in device pixels, is the kept size.
        const QSize logical(c.area.width() / c.ratio, c.area.height() / c.ratio);
        EXPECT_EQ(kept.scaled(logical, Qt::KeepAspectRatio) * c.ratio, kept);
    }

    TempFolder dir;
    const std::string file = SavePicture(dir.path("p.jpg"), Detailed(2000, 1500, 3), "JPEG");
    PictureLibrary library;
    for (int ratio : {1, 2}) {
        library.setDisplaySize(416 * ratio, 320 * ratio, ratio);
        const std::int16_t h = library.IMG_DECOMPRESS_BITMAP(file.c_str());
        const QImage kept = Direct(file, QSize(416 * ratio, 320 * ratio), ratio);
        ASSERT_EQ(kept.size(), QSize(416, 312) * ratio);
        QImage target(416 * ratio, 320 * ratio, QImage::Format_RGB32);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::black);
        zDC dc;
        dc.painter.begin(&target);
        library.IMG_DISPLAY_BITMAP(h, &dc, 0, 0, 416, 320);
        dc.painter.end();
        // 416 x 312 centred in 416 x 320: four rows of white above.
        EXPECT_EQ(target.copy(0, 4 * ratio, 416 * ratio, 312 * ratio), kept) << ratio;
        library.IMG_DELETE_BITMAP(h);
    }
}

namespace {

// A pane of 640 x 480 with a level-1 topic and its level-2 child, whose pictures are a 12 MP
// photograph-like JPEG and a PNG; the boxes' centres.
struct PressFixture {
    TempFolder dir;
    std::unique_ptr<PaneFixture> f = std::make_unique<PaneFixture>(640, 480);
    DrawPane& p = f->pane();
    PressFixture() {
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(dir.path("g"))));
        SavePicture(dir.path("g/PHOTO.JPG"), Detailed(3000, 2000, 5), "JPEG");
        SavePicture(dir.path("g/small.png"), Detailed(300, 200, 9), "PNG");
        f->open(dir.writeGuide("g/guide.kvl", GuideText({"Guide", "1 2 1 photo.jpg Photo", "2 0 2 small.png Small",
                                                         "9999", "- 1", "Photo", "A photograph.", "", "- 2",
                                                         "Small", "A small picture.", ""})));
    }
    QPoint box(int i) const {
        const Box& b = p.View().BoxesTop[i];
        return {(b.BoxXl + b.BoxXr) / 2, (b.BoxYt + b.BoxYb) / 2};
    }
    PictureLibrary& library() { return p.PaneLibrary(); }
    // The pointer comes to rest on box i long enough for its picture to be prepared.
    void rest(int i) {
        f->move(box(i).x(), box(i).y());
        EXPECT_TRUE(ProcessUntil([this] { return library().preparer() != nullptr && library().preparer()->readyCount() > 0; }));
        library().preparer()->waitIdle();
    }
    void press(int i) {
        f->press(box(i).x(), box(i).y());
        f->release(box(i).x(), box(i).y());
        ProcessPending();
    }
};

struct Seen {
    QImage pixels;
    std::vector<std::string> rows;
    int numWhere;
    QImage thumbnail;
    QSize kept;
};

Seen Look(PressFixture& t) {
    const QImage* thumb = t.p.PaneLibrary().Thumbnail(t.p.View().WhereArray[t.p.View().NumWhere].WhereHddb);
    return {t.f->pixels(), TextRows(t.p), t.p.View().NumWhere, thumb != nullptr ? *thumb : QImage(), t.p.PaneLibrary().keptSize(t.p.View().hdib)};
}

}  // namespace

// A press after the pointer rested on the box: no decode on the main thread,
// and the pane shows exactly what a press without preparation shows.
TEST(Prepare, APressAfterARestShowsWhatAPressShowsWithoutDecoding) {
    for (int box : {1, 2}) {
        SCOPED_TRACE(box);
        Seen without, with;
        {
            PressFixture t;
            const int before = t.library().callerDecodes();
            t.press(box);  // no rest: read by the press
            EXPECT_EQ(t.library().callerDecodes() - before, 1);
            without = Look(t);
        }
        {
            PressFixture t;
            t.rest(box);
            const int before = t.library().callerDecodes();
            t.press(box);
            EXPECT_EQ(t.library().callerDecodes() - before, 0);
            with = Look(t);
        }
        ASSERT_EQ(without.numWhere, 1);
        EXPECT_EQ(without.rows.at(0).substr(0, 5), box == 1 ? "Photo" : "Small");
        EXPECT_EQ(with.numWhere, without.numWhere);
        EXPECT_EQ(with.rows, without.rows);
        EXPECT_EQ(with.kept, without.kept);
        EXPECT_EQ(with.thumbnail, without.thumbnail);
        EXPECT_TRUE(with.pixels == without.pixels);
    }
}

// Where nothing is prepared: while a view covers the pane, before the rest
// is long enough, and when the pointer moves on to another box.
TEST(Prepare, NothingPreparedWhereAPressWouldNotShowIt) {
    PressFixture t;
    // A move on to the other box before the rest ends: the first is not prepared.
    t.f->move(t.box(1).x(), t.box(1).y());
    t.f->move(t.box(2).x(), t.box(2).y());
    ASSERT_TRUE(ProcessUntil([&t] { return t.library().preparer() != nullptr && t.library().preparer()->readyCount() == 1; }));
    t.library().preparer()->waitIdle();
    int before = t.library().callerDecodes();
    t.press(1);
    EXPECT_EQ(t.library().callerDecodes() - before, 1);
    EXPECT_EQ(t.p.View().NumWhere, 1);
    EXPECT_EQ(t.p.View().CurImageName, "photo.jpg");

    // Where Been: no box is rested on.
    t.p.WhereBeen(nullptr);
    const int decodes = t.library().preparer()->threadDecodes();
    t.f->move(t.box(2).x(), t.box(2).y());
    ProcessUntil([] { return false; }, 300);
    EXPECT_EQ(t.library().preparer()->threadDecodes(), decodes);
    t.p.MainMenu(nullptr);

    // A modal box comes up while the pointer rests on a box: nothing is prepared.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("KORVAL (R)"), QStringLiteral("A message."), QMessageBox::Ok,
                    t.p.widget()->window());
    box.setWindowModality(Qt::ApplicationModal);
    t.f->move(t.box(1).x(), t.box(1).y());
    box.show();
    ProcessUntil([] { return false; }, 300);
    EXPECT_EQ(t.library().preparer()->threadDecodes(), decodes);
    box.hide();
}

// The expanded view reads the picture again at the pane's size and keeps
// that copy only while it is up; a resize reads again only for a larger area.
TEST(KeptAtTheArea, ExpandedViewAndResize) {
    PressFixture t;
    t.rest(1);
    t.press(1);
    const QSize area = t.p.PaneLibrary().keptSize(t.p.View().hdib);
    EXPECT_EQ(area, QSize(416, 277));  // 3000 x 2000 in the 416 x 320 picture area
    int before = t.library().callerDecodes();
    t.p.MakeImageExpand(nullptr);
    EXPECT_EQ(t.p.PaneLibrary().keptSize(t.p.View().hdib), QSize(640, 426));
    EXPECT_EQ(t.library().callerDecodes() - before, 1);
    t.p.MakeImageNormal(nullptr);
    EXPECT_EQ(t.p.PaneLibrary().keptSize(t.p.View().hdib), area);
    EXPECT_EQ(t.library().callerDecodes() - before, 1);  // the area's copy was kept aside

    // Smaller: drawn from the kept copy; larger: read again.
    before = t.library().callerDecodes();
    t.f->resize(500, 400);
    EXPECT_EQ(t.library().callerDecodes(), before);
    EXPECT_EQ(t.p.PaneLibrary().keptSize(t.p.View().hdib), area);
    t.f->resize(900, 700);
    EXPECT_EQ(t.library().callerDecodes() - before, 1);
    EXPECT_EQ(t.p.PaneLibrary().keptSize(t.p.View().hdib), QSize(590, 393));
}
