// Decoding: the reduced decode, the legacy formats against an independent
// encoder, and hostile files that declare more than they hold.
#include <gtest/gtest.h>

#include <Magick++.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <cmath>
#include <unistd.h>

#include "imagelib/Decode.h"
#include "imagelib/imagelib.h"
#include "tests/TestUtil.h"

namespace {

// A photograph-like picture: smooth shading, soft shapes and fine texture,
// no hard edges a camera would not give either.
QImage Photo(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            const double texture = 12 * std::sin(x * 0.21 + 3 * std::sin(y * 0.05)) * std::sin(y * 0.17);
            const double sun = 90 * std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.3) * (v - 0.3)) * 30);
            auto clamp = [](double c) { return std::clamp(static_cast<int>(c), 0, 255); };
            line[x] = qRgb(clamp(80 + 150 * v + sun + texture), clamp(140 + 60 * v + sun * 0.8 + texture),
                           clamp(220 - 100 * v + sun * 0.5 + texture * 0.5));
        }
    }
    return img;
}

std::string Save(const TempFolder& dir, const std::string& name, const QImage& img, const char* format,
                 bool progressive = false) {
    const std::string p = dir.path(name);
    QImageWriter w(QString::fromStdString(p), format);
    w.setQuality(92);
    w.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(w.write(img)) << name;
    return p;
}

// Writes img with GraphicsMagick, an encoder independent of the decoders here.
std::string SaveMagick(const TempFolder& dir, const std::string& name, const QImage& img, const std::string& format,
                       Magick::CompressionType compression = Magick::UndefinedCompression) {
    Magick::InitializeMagick(nullptr);
    const QImage src = img.convertToFormat(QImage::Format_ARGB32);
    Magick::Image m;
    m.read(static_cast<unsigned>(src.width()), static_cast<unsigned>(src.height()), "BGRA", Magick::CharPixel,
           src.constBits());
    m.matte(false);
    if (compression != Magick::UndefinedCompression) m.compressType(compression);
    const std::string p = dir.path(name);
    m.write(format + ":" + p);
    return p;
}

// The picture area as it shows a file: decoded with the pane's display size
// (or whole), drawn fitted into w x h.
QImage Shown(const std::string& file, QSize display, int w, int h) {
    IMG_SetDisplaySize(display.width(), display.height());
    const int16 hdib = IMG_DECOMPRESS_BITMAP(file.c_str());
    EXPECT_GE(hdib, 0) << file;
    QImage target(w, h, QImage::Format_RGB32);
    target.fill(Qt::white);
    zDC dc;
    dc.painter.begin(&target);
    IMG_DISPLAY_BITMAP(hdib, &dc, 0, 0, static_cast<int16>(w), static_cast<int16>(h));
    dc.painter.end();
    IMG_DELETE_BITMAP(hdib);
    IMG_SetDisplaySize(0, 0);
    return target;
}

double Psnr(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) sum += d * d;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The CRC of a PNG chunk.
std::uint32_t Crc32(const QByteArray& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(std::uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

}  // namespace

TEST(Decode, KeptSizeAndJpegScale) {
    struct Case {
        QSize full, show, kept;
        int scale;
    };
    const std::vector<Case> cases = {
        {{4000, 3000}, {1280, 986}, {1280, 960}, 2},    // 2000 x 1500 covers 1280 x 960; 1000 x 750 does not
        {{8000, 6000}, {1280, 986}, {1280, 960}, 4},
        {{8000, 6000}, {1920, 1080}, {1440, 1080}, 4},
        {{8000, 6000}, {800, 600}, {800, 600}, 8},
        {{4000, 3000}, {3840, 2160}, {2880, 2160}, 1},  // a 200% screen: half would not cover it
        {{1024, 768}, {1280, 986}, {1024, 768}, 1},     // smaller than the pane: kept whole
        {{3000, 400}, {1280, 986}, {1280, 170}, 2},     // a panorama: its width decides
        {{4001, 3001}, {500, 375}, {499, 375}, 8},      // 501 x 376 after 1/8 still covers
        {{4000, 3000}, {}, {4000, 3000}, 1},            // no display size: whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.full.width()) + "x" + std::to_string(c.full.height()) + " in " +
                     std::to_string(c.show.width()) + "x" + std::to_string(c.show.height()));
        EXPECT_EQ(imagelib::KeptSize(c.full, c.show), c.kept);
        EXPECT_EQ(imagelib::JpegScale(c.full, c.kept), c.scale);
    }
}

// A picture is kept no larger than the pane in device pixels, and what the
// picture area and a thumbnail show matches a whole decode.
TEST(Decode, ReducedDecodeLooksLikeTheWholeOne) {
    TempFolder dir;
    const QImage photo = Photo(2400, 1800);
    const QSize pane(640, 480);
    for (const auto& file : {Save(dir, "p.jpg", photo, "JPEG"), Save(dir, "q.jpg", photo, "JPEG", true),
                             Save(dir, "p.png", photo, "PNG"), Save(dir, "p.bmp", photo, "BMP")}) {
        SCOPED_TRACE(file);
        IMG_SetDisplaySize(pane.width(), pane.height());
        const int16 h = IMG_DECOMPRESS_BITMAP(file.c_str());
        ASSERT_GE(h, 0);
        EXPECT_EQ(IMG_KeptSize(h), QSize(640, 480));
        IMG_DELETE_BITMAP(h);
        // The normal picture area of that pane (416 x 320), the expanded view and a thumbnail.
        for (QSize area : {QSize(416, 320), QSize(640, 480), QSize(91, 96)}) {
            const double psnr = Psnr(Shown(file, pane, area.width(), area.height()),
                                     Shown(file, QSize(), area.width(), area.height()));
            EXPECT_GT(psnr, 45.0) << area.width() << "x" << area.height();
        }
    }
    // A larger pane reads a reduced picture again, at most once per size.
    IMG_SetDisplaySize(320, 240);
    const int16 h = IMG_DECOMPRESS_BITMAP(dir.path("p.jpg").c_str());
    EXPECT_EQ(IMG_KeptSize(h), QSize(320, 240));
    IMG_SetDisplaySize(800, 600);
    EXPECT_EQ(IMG_FitDisplay(h), 1);
    EXPECT_EQ(IMG_KeptSize(h), QSize(800, 600));
    EXPECT_EQ(IMG_FitDisplay(h), 0);
    IMG_SetDisplaySize(400, 300);
    EXPECT_EQ(IMG_FitDisplay(h), 0);  // a smaller pane is served by what is kept
    IMG_DELETE_BITMAP(h);
    IMG_SetDisplaySize(0, 0);
}

// The legacy formats, written by an independent encoder, read back exactly.
TEST(Decode, LegacyFormatsReadExactly) {
    TempFolder dir;
    QImage colours(37, 23, QImage::Format_RGB32);  // odd sizes: padding and runs across rows
    for (int y = 0; y < colours.height(); ++y) {
        for (int x = 0; x < colours.width(); ++x) colours.setPixel(x, y, qRgb(x * 7, y * 11, (x < 10) ? 200 : 30));
    }
    QImage few = colours.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).convertToFormat(QImage::Format_RGB32);
    struct Case {
        std::string name;
        std::string file;
        const QImage* expected;
    };
    const std::vector<Case> cases = {
        {"pcx 24-bit", SaveMagick(dir, "a.pcx", colours, "PCX"), &colours},
        {"pcx palette", SaveMagick(dir, "b.pcx", few, "PCX"), &few},
        {"dcx", SaveMagick(dir, "c.dcx", colours, "DCX"), &colours},
        {"tga raw", SaveMagick(dir, "d.tga", colours, "TGA", Magick::NoCompression), &colours},
        {"tga run-length", SaveMagick(dir, "e.tga", colours, "TGA", Magick::RLECompression), &colours},
        {"tga colour-mapped", SaveMagick(dir, "f.tga", few, "TGA", Magick::RLECompression), &few},
        {"sun raw", SaveMagick(dir, "g.ras", colours, "SUN", Magick::NoCompression), &colours},
        {"sun run-length", SaveMagick(dir, "h.ras", colours, "SUN", Magick::RLECompression), &colours},
        {"sun palette", SaveMagick(dir, "i.ras", few, "SUN"), &few},
        {"sgi raw", SaveMagick(dir, "j.sgi", colours, "SGI", Magick::NoCompression), &colours},
        {"sgi run-length", SaveMagick(dir, "k.sgi", colours, "SGI", Magick::RLECompression), &colours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage out;
        QSize full;
        ASSERT_EQ(imagelib::DecodeFile(c.file.c_str(), QSize(), out, full), imagelib::Result::Ok);
        EXPECT_EQ(out.convertToFormat(QImage::Format_RGB32), *c.expected);
    }
}

// Files that declare more than they hold, or more than the bounds admit: each
// is refused, or shows what it holds, at once and small.
TEST(Decode, HostilePicturesAreBounded) {
    TempFolder dir;
    // Targa: 8192 x 8192 x 32 declared, no pixels, a version 2 footer.
    const std::string tgaHeader = std::string("\0\0\x02", 3) + std::string(9, '\0') + Le16(8192) + Le16(8192) + "\x20\x08";
    const std::string footer = std::string(8, '\0') + "TRUEVISION-XFILE." + std::string(1, '\0');
    const std::string tga = tgaHeader + footer;
    std::string rle = tgaHeader;
    rle[2] = 10;
    rle += std::string(30, '\xFF') + footer;
    // PCX pages: a 2000 x 2000 page, and a DCX whose 1023 entries all point at it.
    std::string page = std::string("\x0A\x05\x01\x08", 4) + Le16(0) + Le16(0) + Le16(1999) + Le16(1999);
    page.resize(65, '\0');
    page += std::string("\x01", 1) + Le16(2000);
    page.resize(128, '\0');
    for (int i = 0; i < 2000 * 2000 / 63 + 1; ++i) page += "\xFF\x42";
    std::string dcx = "\xB1\x68\xDE\x3A";
    for (int i = 0; i < 1023; ++i) dcx += Le32(4 + 1024 * 4);
    dcx += Le32(0) + page;
    // A 7000 x 7000 PCX fits the bounds and shows.
    std::string big = std::string("\x0A\x05\x01\x08", 4) + Le16(0) + Le16(0) + Le16(6999) + Le16(6999);
    big.resize(65, '\0');
    big += std::string("\x01", 1) + Le16(7000);
    big.resize(128, '\0');
    for (int i = 0; i < 7000 * 7000 / 63 + 1; ++i) big += "\xFF\x10";
    // PNG: 11585 x 11585 RGBA declared (536 MB decoded) in a few bytes.
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        QImage(1, 1, QImage::Format_ARGB32).save(&b, "PNG");
    }
    png.replace(16, 8, QByteArray("\x00\x00\x2D\x41\x00\x00\x2D\x41", 8));
    const std::uint32_t crc = Crc32(png.mid(12, 17));
    png.replace(29, 4, QByteArray(1, static_cast<char>(crc >> 24)) + static_cast<char>(crc >> 16) +
                           static_cast<char>(crc >> 8) + static_cast<char>(crc));
    // GIF: a 16000 x 8000 screen around a 1 x 1 frame.
    const std::string gif = std::string("GIF89a") + Le16(16000) + Le16(8000) + std::string("\x80\x00\x00", 3) +
                            std::string(6, '\0') + "," + Le16(0) + Le16(0) + Le16(1) + Le16(1) + std::string("\0\x02\x02\x44\x01\0;", 8);
    // A progressive JPEG whose last scan repeats 5000 times.
    QByteArray jpeg;
    {
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        QImageWriter w(&b, "JPEG");
        w.setProgressiveScanWrite(true);
        w.write(Photo(64, 64));
    }
    const int lastScan = static_cast<int>(jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2)));
    const QByteArray scan = jpeg.mid(lastScan, jpeg.size() - 2 - lastScan);
    QByteArray scans = jpeg.left(lastScan);
    for (int i = 0; i < 5000; ++i) scans += scan;
    scans += QByteArray("\xFF\xD9", 2);

    struct Case {
        std::string name, bytes;
        bool shows;
    };
    const std::vector<Case> cases = {
        {"a.tga", tga, false},          {"b.tga", rle, false},
        {"c.dcx", dcx, true},           {"d.pcx", big, true},
        {"e.png", png.toStdString(), false}, {"f.gif", gif, false},
        {"g.jpg", scans.toStdString(), false},
    };
    IMG_SetDisplaySize(1024, 768);
    for (const auto& c : cases) {
        QElapsedTimer t;
        t.start();
        const int16 h = IMG_DECOMPRESS_BITMAP(dir.writeRaw(c.name, c.bytes).c_str());
        // How long each took shows in the test's log; the bound is not asserted here.
        std::printf("%s: %s in %lld ms\n", c.name.c_str(), h >= 0 ? "shown" : "refused", static_cast<long long>(t.elapsed()));
        EXPECT_EQ(h >= 0, c.shows) << c.name;
        if (h >= 0) {
            EXPECT_LE(IMG_KeptSize(h).width(), 1024);
            IMG_DELETE_BITMAP(h);
        }
    }
    IMG_SetDisplaySize(0, 0);
}

// File names are bytes: a name that is not UTF-8 reaches the file it names.
TEST(Decode, NamesThatAreNotUtf8) {
    TempFolder dir;
    const std::string latin1 = dir.path("caf\xE9.png");
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    red.save(&b, "PNG");
    std::FILE* f = std::fopen(latin1.c_str(), "wb");  // the name's bytes as they are
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), f);
    std::fclose(f);
    const int16 h = IMG_DECOMPRESS_BITMAP(latin1.c_str());
    EXPECT_GE(h, 0);
    IMG_DELETE_BITMAP(h);
    ::unlink(latin1.c_str());  // a name the temporary folder cannot spell
}
