// The picture library and the picture area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

#include "imagelib/imagelib.h"
#include "pictures/PictureName.h"
#include "tests/TestUtil.h"

namespace {

// A picture of w x h: left half `left`, right half `right`.
QImage TwoTone(int w, int h, QColor left, QColor right) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(right);
    QPainter(&img).fillRect(0, 0, w / 2, h, left);
    return img;
}

std::string SaveQt(const TempFolder& dir, const std::string& name, const QImage& img, const char* fmt) {
    const std::string p = dir.path(name);
    EXPECT_TRUE(img.save(QString::fromStdString(p), fmt)) << name;
    return p;
}

// A file of tests/data copied under the name given: pictures in formats Qt
// does not write (PCX, GIF, TGA) come from the corpus in tests/data/pictures.
std::string CopyTestData(const TempFolder& dir, const std::string& name, const std::string& file) {
    const std::string p = dir.path(name);
    EXPECT_TRUE(QFile::copy(QString::fromStdString(std::string(KORVAL_SOURCE_DIR) + "/tests/data/" + file),
                            QString::fromStdString(p)))
        << file;
    return p;
}

QRgb Rgb(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

}  // namespace

TEST(ImageLib, ReadsEveryFormatAndDrawsFittedAndCentred) {
    TempFolder dir;
    PictureLibrary library;
    const QImage red = TwoTone(40, 30, Qt::red, Qt::red);
    const std::vector<std::string> files = {
        SaveQt(dir, "a.bmp", red, "BMP"),   SaveQt(dir, "a.png", red, "PNG"),
        SaveQt(dir, "a.jpg", red, "JPEG"),  SaveQt(dir, "a.ppm", red, "PPM"),
        SaveQt(dir, "a.tif", red, "TIFF"),  SaveQt(dir, "a.webp", red, "WEBP"),
        CopyTestData(dir, "a.gif", "pictures/red-gif.gif"), CopyTestData(dir, "a.tga", "pictures/red-tga.tga"),
        CopyTestData(dir, "a.pcx", "pictures/red-pcx.pcx"),
        CopyTestData(dir, "a.dat", "pictures/red-pcx.pcx"),  // told by content, not name
    };
    for (const auto& f : files) {
        const int16 h = library.IMG_DECOMPRESS_BITMAP(f.c_str());
        ASSERT_GE(h, 0) << f;
        QImage target(200, 100, QImage::Format_RGB32);
        target.fill(Qt::black);
        zDC dc;
        dc.painter.begin(&target);
        EXPECT_EQ(library.IMG_DISPLAY_BITMAP(h, &dc, 0, 0, 200, 100), 0);
        dc.painter.end();
        // 40 x 30 fitted into 200 x 100: 133 x 100, centred, white beside it.
        EXPECT_GT(qRed(target.pixel(100, 50)), 200) << f;
        EXPECT_LT(qGreen(target.pixel(100, 50)), 60) << f;
        EXPECT_EQ(Rgb(target, 10, 50), 0xFFFFFFu) << f;
        EXPECT_EQ(Rgb(target, 190, 50), 0xFFFFFFu) << f;
        EXPECT_EQ(library.IMG_DELETE_BITMAP(h), 0);
    }
    EXPECT_EQ(library.loadedCount(), 0);
}

TEST(ImageLib, ThumbnailsAreExactlyTheSizeAsked) {
    TempFolder dir;
    PictureLibrary library;
    const int16 h = library.IMG_DECOMPRESS_BITMAP(SaveQt(dir, "t.png", TwoTone(100, 50, Qt::red, Qt::blue), "PNG").c_str());
    ASSERT_GE(h, 0);
    const int before = library.thumbnailCount();
    const int16 ddb = library.IMG_DIB_TO_DDB(h, 91, 96);
    ASSERT_GE(ddb, 0);
    const QImage* thumb = library.Thumbnail(ddb);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->size(), QSize(91, 96));
    // 100 x 50 fitted into 91 x 96: 91 x 45 centred vertically.
    EXPECT_EQ(Rgb(*thumb, 45, 5), 0xFFFFFFu);
    EXPECT_GT(qRed(thumb->pixel(10, 48)), 200);
    EXPECT_GT(qBlue(thumb->pixel(80, 48)), 200);
    EXPECT_EQ(library.DeleteThumbnail(ddb), 1);
    EXPECT_EQ(library.DeleteThumbnail(ddb), 0);
    EXPECT_EQ(library.thumbnailCount(), before);
    library.IMG_DELETE_BITMAP(h);
}

TEST(ImageLib, NegativeAndUnknownHandlesAreIgnored) {
    PictureLibrary library;
    QImage target(10, 10, QImage::Format_RGB32);
    target.fill(Qt::green);
    zDC dc;
    dc.painter.begin(&target);
    for (int16 h : {int16{-1}, int16{-4}, int16{12345}}) {
        EXPECT_LT(library.IMG_DELETE_BITMAP(h), 0);
        EXPECT_LT(library.IMG_BITMAP_PALETTE(h, &dc), 0);
        EXPECT_LT(library.IMG_SET_GAMMA(h, 100), 0);
        EXPECT_LT(library.IMG_DISPLAY_BITMAP(h, &dc, 0, 0, 10, 10), 0);
        EXPECT_LT(library.IMG_DIB_TO_DDB(h, 10, 10), 0);
        EXPECT_LT(library.IMG_DISPLAY_DDB(h, &dc, 0, 0), 0);
        EXPECT_EQ(library.DeleteThumbnail(h), 0);
    }
    dc.painter.end();
    EXPECT_EQ(Rgb(target, 5, 5), 0x00FF00u);
}

TEST(ImageLib, HostileFilesFailCleanly) {
    TempFolder dir;
    PictureLibrary library;
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        TwoTone(300, 300, Qt::red, Qt::blue).save(&b, "PNG");
    }
    // A BMP header that claims 60000 x 60000 pixels.
    std::string bmp = "BM";
    auto le32 = [&bmp](std::uint32_t v) { for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto le16 = [&bmp](std::uint16_t v) { bmp += static_cast<char>(v & 0xFF); bmp += static_cast<char>(v >> 8); };
    le32(54 + 16); le32(0); le32(54); le32(40); le32(60000); le32(60000); le16(1); le16(24); le32(0); le32(16);
    le32(2835); le32(2835); le32(0); le32(0);
    bmp += std::string(16, '\x7f');
    // A PCX header that claims 65535 x 65535 pixels.
    std::string pcx = {'\x0A', '\x05', '\x01', '\x08', 0, 0, 0, 0, '\xFF', '\xFF', '\xFF', '\xFF'};
    pcx.resize(128, '\0');
    pcx[65] = 1;
    pcx[66] = '\xFF';
    pcx[67] = '\x7F';
    pcx += std::string(64, '\x01');

    const std::vector<std::string> bad = {
        // Cut short before any row of pixels arrived (one cut within its
        // pixels shows the rows that did: DecodeTest).
        dir.writeRaw("truncated.png", png.left(png.indexOf("IDAT") + 6).toStdString()),
        dir.writeRaw("noise.png", std::string(4096, '\x5A')),
        dir.writeRaw("empty.bmp", ""),
        dir.writeRaw("huge.bmp", bmp),
        dir.writeRaw("huge.pcx", pcx),
        // A JPEG's header with its start marker broken: Qt's reader gives a
        // pixel format out of range for it.
        CopyTestData(dir, "garbled.jpg", "hostile/jpeg-header-garbled.jpg"),
        dir.path("missing.bmp"),
        dir.path(""),  // the folder itself
        "/dev/zero",
        "",
    };
    for (const auto& f : bad) EXPECT_LT(library.IMG_DECOMPRESS_BITMAP(f.c_str()), 0) << f;
    EXPECT_LT(library.IMG_DECOMPRESS_BITMAP(nullptr), 0);
    EXPECT_EQ(library.loadedCount(), 0);
}

// Each library has its own pictures, thumbnails and display size: a handle of
// one names nothing in another, and one library's end leaves the other's
// pictures as they were.
TEST(ImageLib, EachLibraryKeepsItsOwnPictures) {
    TempFolder dir;
    const std::string file = SaveQt(dir, "wide.png", TwoTone(400, 100, Qt::red, Qt::blue), "PNG");
    PictureLibrary outer;
    outer.setDisplaySize(200, 200);
    const int16 a = outer.IMG_DECOMPRESS_BITMAP(file.c_str());
    ASSERT_GE(a, 0);
    const int16 thumb = outer.IMG_DIB_TO_DDB(a, 40, 40);
    ASSERT_GE(thumb, 0);
    EXPECT_EQ(outer.keptSize(a), QSize(200, 50));
    {
        auto inner = std::make_unique<PictureLibrary>();
        EXPECT_EQ(inner->loadedCount(), 0);
        EXPECT_EQ(inner->thumbnailCount(), 0);
        EXPECT_LT(inner->IMG_DELETE_BITMAP(a), 0);  // not a picture of this library
        EXPECT_EQ(inner->DeleteThumbnail(thumb), 0);
        const int16 b = inner->IMG_DECOMPRESS_BITMAP(file.c_str());
        EXPECT_EQ(inner->keptSize(b), QSize(400, 100));  // no display size here: whole
        EXPECT_EQ(outer.loadedCount(), 1);
    }
    EXPECT_EQ(outer.keptSize(a), QSize(200, 50));
    ASSERT_NE(outer.Thumbnail(thumb), nullptr);
    EXPECT_EQ(outer.Thumbnail(thumb)->size(), QSize(40, 40));
}

// The decoders' own messages are off, and the program's logging rules stay
// as the program set them, before or after a library is made.
TEST(ImageLib, MakingALibraryKeepsTheProgramsLoggingRules) {
    QLoggingCategory::setFilterRules(QStringLiteral("korval.check.debug=true"));
    PictureLibrary library;
    QLoggingCategory mine("korval.check");
    EXPECT_TRUE(mine.isDebugEnabled());
    QLoggingCategory::setFilterRules(QStringLiteral("korval.later.debug=true"));
    QLoggingCategory later("korval.later");
    EXPECT_TRUE(later.isDebugEnabled());
    QLoggingCategory decoder("qt.gui.imageio.jpeg");
    EXPECT_FALSE(decoder.isWarningEnabled());
    QLoggingCategory::setFilterRules(QString());
}

TEST(PictureName, ResolvedBesideTheGuideIgnoringCaseAndDosSeparators) {
    TempFolder dir;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.path("guide/pics"))));
    const std::string guide = dir.path("guide/g.kvl");
    const std::string red = dir.writeRaw("guide/pics/red.bmp", "x");
    dir.writeRaw("guide/Top.png", "x");
    dir.writeRaw("guide/twin.png", "x");
    dir.writeRaw("guide/TWIN.PNG", "x");
    struct Case {
        std::string name, expected;
    };
    const std::vector<Case> cases = {
        {"pics/red.bmp", red},
        {"PICS\\RED.BMP", red},
        {"TOP.PNG", dir.path("guide/Top.png")},
        {"Twin.png", dir.path("guide/Twin.png")},  // two candidates: none is taken
        {"nothere.bmp", dir.path("guide/nothere.bmp")},
        {red, red},  // an absolute name stays
    };
    for (const auto& c : cases) EXPECT_EQ(ResolvePictureName(guide, c.name), c.expected) << c.name;

    // A name that exists from the working folder is taken as it stands, before
    // the one beside the guide.
    dir.writeRaw("here.png", "x");
    dir.writeRaw("guide/here.png", "x");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path(""))));
    EXPECT_EQ(ResolvePictureName(guide, "here.png"), "here.png");
    EXPECT_EQ(ResolvePictureName(guide, "TOP.PNG"), dir.path("guide/Top.png"));
    // An export's lookup never takes the working folder's file.
    EXPECT_EQ(ResolvePictureBesideGuide(guide, "here.png"), dir.path("guide/here.png"));
    QDir::setCurrent(before);

    // A name stored in Windows-1252 finds the file named in UTF-8, in either lookup.
    const std::string cafe = dir.writeRaw("guide/caf\xc3\xa9.jpg", "x");
    EXPECT_EQ(ResolvePictureName(guide, "caf\xe9.jpg"), cafe);
    EXPECT_EQ(ResolvePictureBesideGuide(guide, "CAF\xc9.JPG"), cafe);
    EXPECT_EQ(ResolvePictureBesideGuide(guide, "caf\xe9.jpg"), cafe);
}

TEST(PictureName, OutsideTheGuidesFolderByItsRealPath) {
    TempFolder dir;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.path("guide/pics"))));
    const std::string guide = dir.path("guide/g.kvl");
    const std::string mine = dir.writeRaw("private.png", "x");
    const std::string inside = dir.writeRaw("guide/pics/in.png", "x");
    ASSERT_EQ(::symlink(mine.c_str(), dir.path("guide/link.png").c_str()), 0);
    ASSERT_EQ(::symlink(inside.c_str(), dir.path("guide/inlink.png").c_str()), 0);
    struct Case {
        std::string path;
        bool outside;
    };
    for (const Case& c : {Case{inside, false}, Case{dir.path("guide/pics/../pics/in.png"), false},
                          Case{dir.path("guide/inlink.png"), false}, Case{mine, true},
                          Case{dir.path("guide/../private.png"), true}, Case{dir.path("guide/link.png"), true},
                          Case{dir.path("guide/missing.png"), false}}) {
        EXPECT_EQ(PictureOutsideGuideFolder(guide, c.path), c.outside) << c.path;
    }
}

namespace {

struct PictureFixture {
    TempFolder dir;
    PaneFixture f{640, 480};
    DrawPane& p = f.pane();
    PictureFixture() {
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(dir.path("g"))));
        TwoTone(40, 30, Qt::red, Qt::red).save(QString::fromStdString(dir.path("g/RED.BMP")), "BMP");
        TwoTone(40, 30, Qt::blue, Qt::blue).save(QString::fromStdString(dir.path("g/blue.png")), "PNG");
        TwoTone(40, 30, Qt::green, Qt::green).save(QString::fromStdString(dir.path("g/green.png")), "PNG");
        f.open(dir.writeGuide("g/guide.kvl", GuideText({"h", "1 0 1 RED.BMP T", "9999"})));
    }
    void show(const std::string& name) {
        p.canvas()->lock();
        p.ShowPicture(name);
        p.canvas()->unlock();
    }
    QRgb centre() { return Rgb(f.pixels(), 213 + 208, 160); }
};

}  // namespace

TEST(PictureArea, AreaFromTheClientRectangle) {
    PaneFixture f(640, 480);
    f.pane().GetImageArea();
    EXPECT_EQ(std::vector<float>({f.pane().View().PictX, f.pane().View().PictY, f.pane().View().PictW, f.pane().View().PictH}),
              std::vector<float>({213, 0, 416, 320}));
    f.resize(100, 100);
    f.pane().GetImageArea();
    EXPECT_EQ(std::vector<float>({f.pane().View().PictX, f.pane().View().PictY, f.pane().View().PictW, f.pane().View().PictH}),
              std::vector<float>({33, 0, 56, 66}));
}

// Two panes in one process: each loads into and draws from its own library,
// and the end of one leaves the other's picture, its thumbnail and its
// Expanded Image as they were.
TEST(PictureArea, TwoPanesKeepTheirPicturesApart) {
    PictureFixture a;
    auto b = std::make_unique<PictureFixture>();
    a.show("red.bmp");
    b->show("blue.png");
    EXPECT_EQ(a.p.PaneLibrary().loadedCount(), 1);
    EXPECT_EQ(b->p.PaneLibrary().loadedCount(), 1);
    EXPECT_EQ(a.p.PaneLibrary().thumbnailCount(), 1);
    EXPECT_EQ(a.centre(), 0xFF0000u);
    EXPECT_EQ(b->centre(), 0x0000FFu);
    b.reset();
    a.p.MakeImageExpand(nullptr);
    EXPECT_EQ(Rgb(a.f.pixels(), 320, 240), 0xFF0000u);
    a.p.MakeImageNormal(nullptr);
    a.p.WhereBeen(nullptr);
    EXPECT_EQ(Rgb(a.f.pixels(), 45, 34), 0xFF0000u);  // the first cell's thumbnail
}

TEST(PictureArea, ShowsPicturesAndHandsNewOnesToTheHistory) {
    PictureFixture t;
    DrawPane& p = t.p;
    t.show("red.bmp");  // stored on DOS as RED.BMP
    EXPECT_GE(p.View().hdib, 0);
    EXPECT_EQ(t.centre(), 0xFF0000u);
    EXPECT_EQ(Rgb(t.f.pixels(), 421, 2), 0xFFFFFFu);  // 416 x 312 fitted into 416 x 320: white above
    EXPECT_EQ(p.View().NumWhere, 1);
    EXPECT_EQ(p.View().LastImageName, "red.bmp");
    EXPECT_EQ(p.cursor().handle(), p.OriginalCursor().handle());

    t.show("red.bmp");  // the same name again: loaded and drawn, no second entry
    EXPECT_EQ(p.View().NumWhere, 1);
    t.show("blue.png");
    t.show("red.bmp");  // A, B, A: three entries
    EXPECT_EQ(p.View().NumWhere, 3);
    t.show("RED.BMP");  // names that differ in case are different pictures
    EXPECT_EQ(p.View().NumWhere, 4);
    EXPECT_EQ(p.PaneLibrary().loadedCount(), 1);  // each load released the one before

    // A failed load keeps the old pixels and LastImageName; hdib holds the failure.
    t.show("missing.bmp");
    EXPECT_LT(p.View().hdib, 0);
    EXPECT_EQ(t.centre(), 0xFF0000u);
    EXPECT_EQ(p.View().LastImageName, "RED.BMP");
    EXPECT_EQ(p.View().NumWhere, 4);
    EXPECT_EQ(p.cursor().handle(), p.OriginalCursor().handle());
    EXPECT_EQ(p.PaneLibrary().loadedCount(), 0);
    t.show("RED.BMP");  // the earlier name again: no new entry
    EXPECT_EQ(p.View().NumWhere, 4);
}

TEST(PictureArea, FastRedrawWithoutAPictureDrawsNothing) {
    PictureFixture t;
    DrawPane& p = t.p;
    ASSERT_EQ(p.View().hdib, -1);
    const QImage before = t.f.pixels();
    p.canvas()->lock();
    p.DisplayImageFast(213, 0, 416, 320);
    p.canvas()->unlock();
    EXPECT_EQ(t.f.pixels(), before);
    EXPECT_EQ(p.cursor().handle(), p.OriginalCursor().handle());
}

TEST(PictureArea, InputPendingDuringALoadIsDropped) {
    PictureFixture t;
    DrawPane& p = t.p;
    // A press on the level-1 box that arrives while the picture loads.
    QCoreApplication::postEvent(p.widget(), new QMouseEvent(QEvent::MouseButtonPress, QPointF(10, 200), QPointF(10, 200),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    t.show("green.png");
    ProcessPending();
    EXPECT_EQ(p.View().LeftButtonDown, 0);
    EXPECT_EQ(p.View().HaveTextPane, 0);
    EXPECT_EQ(t.centre(), 0x00FF00u);
    // Input that comes later is handled again.
    QCoreApplication::postEvent(p.widget(), new QMouseEvent(QEvent::MouseButtonPress, QPointF(10, 200), QPointF(10, 200),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    ProcessPending();
    EXPECT_EQ(p.View().HaveTextPane, 1);
}
