// Public picture test suites, as Debian packages them, decoded against the
// reference pictures they ship: files nobody here wrote. A suite whose
// package is not installed is skipped (korval.sh test installs them). Each
// table names its files beside their references; a reference known to show
// something other than what the file holds is written down with the file,
// with the tolerance it needs or the reason it is not compared.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <string>
#include <vector>

#include "imagelib/Decode.h"

namespace {

struct SuiteCase {
    std::string file;       // under the suite's folder
    std::string reference;  // the picture the file holds, as a PNG (or BMP)
    int tolerance = 0;      // the largest difference of a channel allowed (lossy formats)
    std::string note = {};  // a fault of the reference, and how the case copes with it
};

// The picture as the viewer shows it: alpha on white.
QImage OnWhite(const QImage& img) {
    QImage out = img.convertToFormat(QImage::Format_ARGB32);
    imagelib::OnWhiteInPlace(out);
    return out;
}

int MaxDiff(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1000;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int d : {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x])}) {
                most = std::max(most, std::abs(d));
            }
        }
    }
    return most;
}

void RunSuite(const std::string& package, const std::string& folder, const std::vector<SuiteCase>& cases) {
    if (!QFile::exists(QString::fromStdString(folder))) {
        GTEST_SKIP() << package << " is not installed (" << folder << ")";
    }
    for (const SuiteCase& c : cases) {
        SCOPED_TRACE(c.file + (c.note.empty() ? "" : " (" + c.note + ")"));
        const std::string path = folder + "/" + c.file;
        const QImage reference = OnWhite(QImage(QString::fromStdString(folder + "/" + c.reference)));
        ASSERT_FALSE(reference.isNull()) << c.reference;
        QImage out;
        QSize full;
        ASSERT_EQ(imagelib::DecodeFile(path.c_str(), QSize(), out, full), imagelib::Result::Ok);
        EXPECT_EQ(full, reference.size());
        EXPECT_LE(MaxDiff(out.convertToFormat(QImage::Format_RGB32), reference), c.tolerance);
    }
}

}  // namespace

// gdk-pixbuf's reference tests: Targa of every layout and origin, and a few
// files each of which once broke a reader.
TEST(Suites, GdkPixbufReferenceTests) {
    std::vector<SuiteCase> cases;
    for (const char* kind : {"16bpp", "24bpp", "32bpp", "cmap-8bpp", "cmap-rle-8bpp", "gray-8bpp", "gray-16bpp",
                             "gray-rle-8bpp", "gray-rle-16bpp", "rle-24bpp", "rle-32bpp"}) {
        for (const char* origin : {"bottom-left", "bottom-right", "top-left", "top-right"}) {
            const std::string file = std::string("tga/gtk-logo-") + kind + "-" + origin + ".tga";
            if (std::string(kind) == "16bpp") {
                // The references widen 5 bits to 8 by repeating the top bits
                // (v << 3 | v >> 2); this reader rounds v * 255 / 31: at most 1 apart.
                cases.push_back({file, file + ".ref.png", 1, "5-bit colours widened otherwise"});
            } else {
                cases.push_back({file, file + ".ref.png"});
            }
        }
    }
    cases.push_back({"cat.jpg", "cat.jpg.ref.png", 2});
    cases.push_back({"mandatory-bitmasks.bmp", "mandatory-bitmasks.bmp.ref.png"});
    // Not compared: bug696331.png, cut short in its pixels and tagged with an
    // ICC profile; its reference shows the stored colours (the profile
    // ignored) and the rows that never arrived in a grey of its own, where
    // this reader converts the colours and leaves those rows white.
    RunSuite("gdk-pixbuf-tests", "/usr/libexec/installed-tests/gdk-pixbuf/test-images/reftests", cases);
}

// The testdata of Go's extra image packages: BMP, TIFF of every compression
// and layout, and lossless WebP, each beside its PNG.
TEST(Suites, GoImageTestdata) {
    const std::vector<SuiteCase> cases = {
        {"colormap.bmp", "colormap.png"},
        {"video-001.bmp", "video-001.png"},
        {"yellow_rose-small.bmp", "yellow_rose-small.png"},
        {"yellow_rose-small-v5.bmp", "yellow_rose-small-v5.png"},
        {"video-001.tiff", "video-001.png"},
        {"video-001-uncompressed.tiff", "video-001.png"},
        {"video-001-strip-64.tiff", "video-001.png"},
        {"video-001-tile-64x64.tiff", "video-001.png"},
        {"video-001-16bit.tiff", "video-001.png"},
        // The file holds the picture reduced to 256 colours; the reference is
        // the picture before: only as near as that palette comes.
        {"video-001-paletted.tiff", "video-001.png", 64, "reference is the picture before its palette"},
        {"bw-deflate.tiff", "bw-gopher.png"},
        {"bw-packbits.tiff", "bw-gopher.png"},
        {"bw-uncompressed.tiff", "bw-gopher.png"},
        {"bw-gopher_ccittGroup3.tiff", "bw-gopher.png"},
        {"bw-gopher_ccittGroup4.tiff", "bw-gopher.png"},
        {"blue-purple-pink.lzwcompressed.tiff", "blue-purple-pink.png"},
        {"tux.lossless.webp", "tux.png"},
        {"yellow_rose.lossless.webp", "yellow_rose.png"},
        {"blue-purple-pink.lossless.webp", "blue-purple-pink.png"},
        {"gopher-doc.1bpp.lossless.webp", "gopher-doc.1bpp.png"},
        {"gopher-doc.2bpp.lossless.webp", "gopher-doc.2bpp.png"},
        {"gopher-doc.4bpp.lossless.webp", "gopher-doc.4bpp.png"},
        {"gopher-doc.8bpp.lossless.webp", "gopher-doc.8bpp.png"},
    };
    RunSuite("golang-golang-x-image-dev", "/usr/share/gocode/src/golang.org/x/image/testdata", cases);
}

// SDL_image's one picture in every format it reads, against its BMP.
TEST(Suites, SdlImageSamples) {
    const std::vector<SuiteCase> cases = {
        {"sample.png", "sample.bmp"}, {"sample.tga", "sample.bmp"}, {"sample.tif", "sample.bmp"},
        {"sample.pcx", "sample.bmp"}, {"sample.pnm", "sample.bmp"}, {"sample.xpm", "sample.bmp"},
        {"sample.webp", "sample.bmp"}, {"sample.jpg", "sample.bmp", 40},
    };
    RunSuite("libsdl2-image-tests", "/usr/libexec/installed-tests/SDL2_image", cases);
}
