// Decoding: the reduced decode, the corpus of legacy files and oriented
// photographs against the pictures they hold, hostile files that declare more
// than they hold, and decoding that leaves the process's messages alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <lcms2.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <QBuffer>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QFile>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtPlugin>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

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

// The picture area as it shows a file: decoded with the pane's display size
// (or whole), drawn fitted into w x h.
QImage Shown(const std::string& file, QSize display, int w, int h) {
    PictureLibrary library;
    library.setDisplaySize(display.width(), display.height());
    const int16 hdib = library.IMG_DECOMPRESS_BITMAP(file.c_str());
    EXPECT_GE(hdib, 0) << file;
    QImage target(w, h, QImage::Format_RGB32);
    target.fill(Qt::white);
    zDC dc;
    dc.painter.begin(&target);
    library.IMG_DISPLAY_BITMAP(hdib, &dc, 0, 0, static_cast<int16>(w), static_cast<int16>(h));
    dc.painter.end();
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
    PictureLibrary library;
    const QImage photo = Photo(2400, 1800);
    const QSize pane(640, 480);
    for (const auto& file : {Save(dir, "p.jpg", photo, "JPEG"), Save(dir, "q.jpg", photo, "JPEG", true),
                             Save(dir, "p.png", photo, "PNG"), Save(dir, "p.bmp", photo, "BMP")}) {
        SCOPED_TRACE(file);
        library.setDisplaySize(pane.width(), pane.height());
        const int16 h = library.IMG_DECOMPRESS_BITMAP(file.c_str());
        ASSERT_GE(h, 0);
        EXPECT_EQ(library.keptSize(h), QSize(640, 480));
        library.IMG_DELETE_BITMAP(h);
        // The normal picture area of that pane (416 x 320), the expanded view and a thumbnail.
        for (QSize area : {QSize(416, 320), QSize(640, 480), QSize(91, 96)}) {
            const double psnr = Psnr(Shown(file, pane, area.width(), area.height()),
                                     Shown(file, QSize(), area.width(), area.height()));
            EXPECT_GT(psnr, 45.0) << area.width() << "x" << area.height();
        }
    }
    // A larger pane reads a reduced picture again, at most once per size.
    library.setDisplaySize(320, 240);
    const int16 h = library.IMG_DECOMPRESS_BITMAP(dir.path("p.jpg").c_str());
    EXPECT_EQ(library.keptSize(h), QSize(320, 240));
    library.setDisplaySize(800, 600);
    EXPECT_EQ(library.fitDisplay(h), 1);
    EXPECT_EQ(library.keptSize(h), QSize(800, 600));
    EXPECT_EQ(library.fitDisplay(h), 0);
    library.setDisplaySize(400, 300);
    EXPECT_EQ(library.fitDisplay(h), 0);  // a smaller pane is served by what is kept
}

// Files that declare more than they hold, or more than the bounds admit: each
// is refused, or shows what it holds, at once and small.
// Hostile declared sizes: each is refused, or kept no larger than the display.
TEST(Decode, HostilePicturesAreRefusedOrKeptWithinTheDisplay) {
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
    PictureLibrary library;
    library.setDisplaySize(1024, 768);
    for (const auto& c : cases) {
        const int16 h = library.IMG_DECOMPRESS_BITMAP(dir.writeRaw(c.name, c.bytes).c_str());
        EXPECT_EQ(h >= 0, c.shows) << c.name;
        if (h >= 0) {
            EXPECT_LE(library.keptSize(h).width(), 1024) << c.name;
            EXPECT_LE(library.keptSize(h).height(), 768) << c.name;
            library.IMG_DELETE_BITMAP(h);
        }
    }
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
    PictureLibrary library;
    EXPECT_GE(library.IMG_DECOMPRESS_BITMAP(latin1.c_str()), 0);
    ::unlink(latin1.c_str());  // a name the temporary folder cannot spell
}

namespace {

const std::string kCorpus = std::string(KORVAL_SOURCE_DIR) + "/tests/data/pictures/";

struct CorpusFile {
    std::string file, expected, description;
};

// The corpus index: file, expected picture, description, a line each.
std::vector<CorpusFile> ReadCorpus() {
    std::vector<CorpusFile> files;
    std::ifstream in(kCorpus + "index.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        CorpusFile f;
        if (std::getline(fields, f.file, '\t') && std::getline(fields, f.expected, '\t') &&
            std::getline(fields, f.description)) {
            files.push_back(f);
        }
    }
    return files;
}

// A picture with alpha as the viewer shows it: on white, each channel
// rounded to the nearest.
QImage OnWhite(const QImage& img) {
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = argb.pixel(x, y);
            const int a = qAlpha(c);
            auto mix = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
            out.setPixel(x, y, qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c))));
        }
    }
    return out;
}

// The largest difference of a channel between two pictures of one size.
int MaxDiff(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1000;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) most = std::max(most, std::abs(d));
        }
    }
    return most;
}

bool Expect(bool holds, const char* what) {
    EXPECT_TRUE(holds) << what;
    return holds;
}

// The middles of the four quarters of the rectangle r in img, against those of
// the picture `expected`: the oriented photographs are four flat blocks.
void ExpectQuarters(const QImage& img, QRect r, const QImage& expected, int tolerance) {
    for (int q = 0; q < 4; ++q) {
        const int fx = q % 2 ? 3 : 1, fy = q / 2 ? 3 : 1;
        const QRgb got = img.pixel(r.x() + r.width() * fx / 4, r.y() + r.height() * fy / 4);
        const QRgb want = expected.pixel(expected.width() * fx / 4, expected.height() * fy / 4);
        for (int d : {qRed(got) - qRed(want), qGreen(got) - qGreen(want), qBlue(got) - qBlue(want)}) {
            EXPECT_LE(std::abs(d), tolerance) << "quarter " << q;
        }
    }
}

}  // namespace

// Every file of the corpus (tests/data/pictures, written by tools/picturecorpus
// from the formats' layouts) shows the picture beside it: whole, reduced as it
// is read, and for the oriented photographs upright on every road (reduced by
// libjpeg, and as a thumbnail) and as Qt's own reader turns them.
TEST(Decode, CorpusShowsWhatEachFileHolds) {
    const std::vector<CorpusFile> corpus = ReadCorpus();
    ASSERT_GE(corpus.size(), 70u) << "the corpus index " << kCorpus << "index.txt";
    PictureLibrary library;
    for (const CorpusFile& c : corpus) {
        SCOPED_TRACE(c.file + ": " + c.description);
        const std::string path = kCorpus + c.file;
        const QImage expected = OnWhite(QImage(QString::fromStdString(kCorpus + c.expected)));
        const bool jpeg = c.file.size() > 4 && c.file.compare(c.file.size() - 4, 4, ".jpg") == 0;
        const int tolerance = jpeg ? 8 : 0;
        // A file that fails is reported and the next one read.
        QImage out, reduced;
        QSize full, reducedFull;
        const QSize pane = expected.size() / 3 + QSize(1, 1);
        if (!Expect(!expected.isNull(), "expected picture") ||
            !Expect(imagelib::DecodeFile(path.c_str(), QSize(), out, full) == imagelib::Result::Ok, "decoded whole") ||
            !Expect(imagelib::DecodeFile(path.c_str(), pane, reduced, reducedFull) == imagelib::Result::Ok, "decoded reduced")) {
            continue;
        }
        EXPECT_EQ(full, expected.size());
        EXPECT_LE(MaxDiff(out, expected), tolerance);
        // Reduced as it is read, to the size that fits a small pane.
        EXPECT_EQ(reducedFull, expected.size());
        EXPECT_EQ(reduced.size(), imagelib::KeptSize(expected.size(), pane));
        if (!jpeg) continue;
        ExpectQuarters(reduced, reduced.rect(), expected, 12);

        const int16 h = library.IMG_DECOMPRESS_BITMAP(path.c_str());
        const int16 thumb = library.IMG_DIB_TO_DDB(h, 40, 40);
        if (!Expect(library.Thumbnail(thumb) != nullptr, "thumbnail")) continue;
        // 32 x 16 fitted into 40 x 40: 40 x 20, centred.
        ExpectQuarters(*library.Thumbnail(thumb), QRect(0, 10, 40, 20), expected, 12);
        library.DeleteThumbnail(thumb);
        library.IMG_DELETE_BITMAP(h);

        QImageReader qt(QString::fromStdString(path));
        qt.setAutoTransform(true);
        EXPECT_LE(MaxDiff(qt.read().convertToFormat(QImage::Format_RGB32), expected), tolerance) << "as Qt reads it";
    }
}

// A picture that a Qt reader turns upright (a TIFF tagged "turn a quarter
// clockwise") is kept at the size that fits the pane upright.
TEST(Decode, QtReadersTurnPicturesUprightAtTheKeptSize) {
    TempFolder dir;
    QImage upright(32, 64, QImage::Format_RGB32);  // red above blue
    upright.fill(Qt::blue);
    QPainter(&upright).fillRect(0, 0, 32, 32, Qt::red);
    const std::string path = dir.path("turned.tif");
    QImageWriter writer(QString::fromStdString(path), "tiff");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(upright.transformed(QTransform().rotate(-90))));
    for (QSize pane : {QSize(), QSize(16, 16)}) {
        QImage out;
        QSize full;
        ASSERT_EQ(imagelib::DecodeFile(path.c_str(), pane, out, full), imagelib::Result::Ok);
        EXPECT_EQ(full, QSize(32, 64));
        EXPECT_EQ(out.size(), pane.isValid() ? QSize(8, 16) : QSize(32, 64));
        EXPECT_EQ(out.pixel(out.width() / 2, out.height() / 4) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(out.pixel(out.width() / 2, out.height() * 3 / 4) & 0xFFFFFF, 0x0000FFu);
    }
}

// Pictures the decoders refuse for the memory they would need are too large
// to show, not damaged: a 64-megapixel progressive JPEG at full colour
// resolution (its coefficients need more than the decoder's working memory;
// its header is enough to tell), and a PNG of 16 bits a channel (twice the
// bytes of a picture the allocation limit admits).
TEST(Decode, RefusedForMemoryIsTooLargeNotDamaged) {
    TempFolder dir;
    QByteArray jpeg;
    {
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        QImageWriter w(&b, "JPEG");
        w.setProgressiveScanWrite(true);
        w.write(Photo(64, 64));
    }
    const int sof = static_cast<int>(jpeg.indexOf(QByteArray("\xFF\xC2", 2)));
    ASSERT_GT(sof, 0);
    jpeg.replace(sof + 5, 4, QByteArray("\x20\x00\x20\x00", 4));  // 8192 x 8192
    for (int i = 0; i < static_cast<unsigned char>(jpeg[sof + 9]); ++i) jpeg[sof + 11 + 3 * i] = 0x11;

    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        QImage(1, 1, QImage::Format_RGBA64).save(&b, "PNG");
    }
    ASSERT_EQ(png[24], 16);  // 16 bits a channel
    png.replace(16, 8, QByteArray("\x00\x00\x17\x70\x00\x00\x17\x70", 8));  // 6000 x 6000: 288 MB decoded
    const std::uint32_t crc = Crc32(png.mid(12, 17));
    png.replace(29, 4, QByteArray(1, static_cast<char>(crc >> 24)) + static_cast<char>(crc >> 16) +
                           static_cast<char>(crc >> 8) + static_cast<char>(crc));

    PictureLibrary library;
    for (const auto& [name, bytes] : {std::pair{"big.jpg", jpeg}, std::pair{"deep.png", png}}) {
        const std::string path = dir.writeRaw(name, bytes.toStdString());
        QImage out;
        QSize full;
        EXPECT_EQ(imagelib::DecodeFile(path.c_str(), QSize(1280, 986), out, full), imagelib::Result::TooLarge) << name;
        EXPECT_EQ(library.IMG_DECOMPRESS_BITMAP(path.c_str()), IMG_ERR_TOO_LARGE) << name;
    }
}

// A handler for the test below, found by content: while it "decodes" it
// complains about the file on standard error and as a warning, as a decoder
// library does about a damaged file, then fails.
class ProbeHandler : public QImageIOHandler {
public:
    bool canRead() const override { return device() != nullptr && device()->peek(12) == "KORVAL-PROBE"; }
    bool read(QImage*) override {
        const char text[] = "probe: written to standard error\n";
        EXPECT_EQ(::write(2, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
        qWarning("probe: a warning");
        return false;
    }
};

class KorvalProbePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "data/probe-plugin.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
        if (format == "korval-probe") return CanRead;
        return format.isEmpty() && device != nullptr && device->peek(12) == "KORVAL-PROBE" ? CanRead : Capabilities();
    }
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
        auto* handler = new ProbeHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

Q_IMPORT_PLUGIN(KorvalProbePlugin)

// Decoding neither moves standard error nor swaps the message handler: what a
// decoder says during a decode reaches the process's standard error and its
// message handler (that the viewer's own decoders keep quiet is their own
// business), so nothing else the process says at that time is lost.
TEST(Decode, DecodingLeavesTheProcessMessagesAlone) {
    TempFolder dir;
    const std::string damaged = dir.writeRaw("damaged.bin", "KORVAL-PROBE and nothing a decoder can use");
    static QStringList warnings;
    warnings.clear();
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(::fileno(log), 2);
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings << message; });
    {
        PictureLibrary library;
        EXPECT_LT(library.IMG_DECOMPRESS_BITMAP(damaged.c_str()), 0);
    }
    qInstallMessageHandler(previous);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    char text[4096];
    const ssize_t n = ::pread(::fileno(log), text, sizeof text, 0);
    const std::string written(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    std::fclose(log);
    EXPECT_NE(written.find("probe: written to standard error"), std::string::npos) << written;
    EXPECT_TRUE(warnings.contains(QStringLiteral("probe: a warning"))) << warnings.join('|').toStdString();
}

// ---- Colour, PNG read once, and the files other readers show --------------

namespace {

QByteArray Be32Bytes(std::uint32_t v) {
    return QByteArray(1, static_cast<char>(v >> 24)) + static_cast<char>(v >> 16) + static_cast<char>(v >> 8) +
           static_cast<char>(v);
}

QByteArray PngChunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return Be32Bytes(static_cast<std::uint32_t>(data.size())) + body + Be32Bytes(Crc32(body));
}

// A zlib stream of bytes (qCompress puts the length in front of one).
QByteArray Zlib(const QByteArray& bytes, int level = 6) { return qCompress(bytes, level).mid(4); }

// A PNG written chunk by chunk: IHDR, the chunks given (before the pixels),
// the rows (each given without its filter byte) in one IDAT, IEND.
QByteArray MakePng(int w, int h, int depth, int type, const std::vector<QByteArray>& rows,
                   const QByteArray& before = {}, int level = 6) {
    QByteArray ihdr = Be32Bytes(static_cast<std::uint32_t>(w)) + Be32Bytes(static_cast<std::uint32_t>(h));
    ihdr += static_cast<char>(depth);
    ihdr += static_cast<char>(type);
    ihdr += QByteArray(3, '\0');
    QByteArray raw;
    for (const QByteArray& r : rows) raw += '\0' + r;
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + before + PngChunk("IDAT", Zlib(raw, level)) +
           PngChunk("IEND", {});
}

QByteArray Be16Bytes(unsigned v) { return QByteArray(1, static_cast<char>(v >> 8)) + static_cast<char>(v & 0xFF); }

// The colours of a picture of 8 x 8: every pixel different, dark to light.
QRgb Swatch(int x, int y) { return qRgb(30 * x + 10, 30 * y + 10, 255 - 16 * (x + y)); }

QByteArray RgbRows(int w, int h, std::vector<QByteArray>& rows) {
    rows.clear();
    for (int y = 0; y < h; ++y) {
        QByteArray r;
        for (int x = 0; x < w; ++x) {
            const QRgb c = Swatch(x, y);
            r += static_cast<char>(qRed(c));
            r += static_cast<char>(qGreen(c));
            r += static_cast<char>(qBlue(c));
        }
        rows.push_back(r);
    }
    return {};
}

QImage SwatchImage(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.setPixel(x, y, Swatch(x, y));
    }
    return img;
}

// An ICC profile made by lcms2: RGB primaries and a gamma, D65 white.
QByteArray RgbProfile(const cmsCIExyYTRIPLE& primaries, double gamma) {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    QByteArray bytes(static_cast<qsizetype>(n), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    return bytes;
}

QByteArray AdobeRgbProfile() { return RgbProfile({{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 563.0 / 256); }
QByteArray ProPhotoLikeProfile() {
    return RgbProfile({{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}, 1.8);
}
QByteArray SrgbProfile() {
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(p, nullptr, &n);
    QByteArray bytes(static_cast<qsizetype>(n), '\0');
    cmsSaveProfileToMem(p, bytes.data(), &n);
    cmsCloseProfile(p);
    return bytes;
}

// lcms2's own conversion of an RGB32 picture from a profile to sRGB.
QImage LcmsToSrgb(const QImage& img, cmsHPROFILE from) {
    QImage out = img.convertToFormat(QImage::Format_RGB32);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    for (int y = 0; y < out.height(); ++y) cmsDoTransform(t, out.scanLine(y), out.scanLine(y), static_cast<cmsUInt32Number>(out.width()));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    return out;
}

QImage LcmsToSrgb(const QImage& img, const QByteArray& icc) {
    cmsHPROFILE p = cmsOpenProfileFromMem(icc.constData(), static_cast<cmsUInt32Number>(icc.size()));
    QImage out = LcmsToSrgb(img, p);
    cmsCloseProfile(p);
    return out;
}

// A JPEG of the picture with an ICC profile in an APP2 marker after SOI.
QByteArray JpegWithProfile(const QByteArray& plain, const QByteArray& icc) {
    if (icc.isEmpty()) return plain;
    const QByteArray body = QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc;
    return plain.left(2) + QByteArray("\xFF\xE2", 2) + Be16Bytes(static_cast<unsigned>(body.size() + 2)) + body + plain.mid(2);
}

QByteArray EncodeJpeg(const QImage& img) {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, "JPEG");
    w.setQuality(95);
    w.write(img);
    return bytes;
}

QImage Decoded(const std::string& path, QSize show = {}) {
    QImage out;
    QSize full;
    EXPECT_EQ(imagelib::DecodeFile(path.c_str(), show, out, full), imagelib::Result::Ok) << path;
    return out.convertToFormat(QImage::Format_RGB32);
}

bool SameBits(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.width()) * 4) != 0) return false;
    }
    return true;
}

}  // namespace

// Pictures tagged with the colours they were made in are shown in sRGB, as a
// colour-managed browser shows them: within 2 levels of lcms2's conversion, at
// the size kept (a JPEG reduced by libjpeg first). Untagged, sRGB-tagged and
// broken-profile pictures are left alone to the bit.
TEST(Decode, TaggedColoursAreShownInSrgb) {
    TempFolder dir;
    const QImage photo = Photo(96, 64);
    const QByteArray jpeg = EncodeJpeg(photo);
    const std::string plainJpeg = dir.writeRaw("plain.jpg", jpeg.toStdString());
    std::vector<QByteArray> rows;
    RgbRows(8, 8, rows);
    const std::string plainPng = dir.writeRaw("plain.png", MakePng(8, 8, 8, 2, rows).toStdString());
    auto iccp = [](const QByteArray& icc) { return PngChunk("iCCP", QByteArray("wide\0\0", 6) + Zlib(icc)); };

    struct Case {
        std::string name;
        QByteArray bytes;
        std::string plain;     // the same pixels untagged
        QByteArray converted;  // the profile lcms2 converts from; empty: unchanged to the bit
        QSize show;
    };
    const QByteArray broken = QByteArray("this is no ICC profile, only words, repeated ") .repeated(4);
    QByteArray cut = AdobeRgbProfile();
    cut.truncate(cut.size() / 2);
    const std::vector<Case> cases = {
        {"adobe.jpg", JpegWithProfile(jpeg, AdobeRgbProfile()), plainJpeg, AdobeRgbProfile(), {}},
        {"prophoto.jpg", JpegWithProfile(jpeg, ProPhotoLikeProfile()), plainJpeg, ProPhotoLikeProfile(), {}},
        {"reduced.jpg", JpegWithProfile(jpeg, ProPhotoLikeProfile()), plainJpeg, ProPhotoLikeProfile(), {24, 16}},
        {"adobe.png", MakePng(8, 8, 8, 2, rows, iccp(AdobeRgbProfile())), plainPng, AdobeRgbProfile(), {}},
        {"prophoto.png", MakePng(8, 8, 8, 2, rows, iccp(ProPhotoLikeProfile())), plainPng, ProPhotoLikeProfile(), {}},
        {"srgb-icc.jpg", JpegWithProfile(jpeg, SrgbProfile()), plainJpeg, {}, {}},
        {"srgb-icc.png", MakePng(8, 8, 8, 2, rows, iccp(SrgbProfile())), plainPng, {}, {}},
        {"srgb-chunk.png", MakePng(8, 8, 8, 2, rows, PngChunk("sRGB", QByteArray(1, '\0'))), plainPng, {}, {}},
        {"broken.jpg", JpegWithProfile(jpeg, broken), plainJpeg, {}, {}},
        {"cut.jpg", JpegWithProfile(jpeg, cut), plainJpeg, {}, {}},
        {"broken.png", MakePng(8, 8, 8, 2, rows, iccp(broken)), plainPng, {}, {}},
        {"badzlib.png", MakePng(8, 8, 8, 2, rows, PngChunk("iCCP", QByteArray("x\0\0garbage", 11))), plainPng, {}, {}},
        // Empty colour chunks: libpng hands them over with no data at all.
        {"empty-chunks.png", MakePng(8, 8, 8, 2, rows, PngChunk("iCCP", {}) + PngChunk("gAMA", {}) + PngChunk("cHRM", {})),
         plainPng, {}, {}},
    };
    // What Qt's readers find tagged: a TIFF's and a lossless WebP's profile
    // (written by Qt's writers from an image that carries the space).
    std::vector<Case> all = cases;
    for (const char* format : {"tiff", "webp"}) {
        QImage tagged = photo;
        tagged.setColorSpace(QColorSpace::fromIccProfile(ProPhotoLikeProfile()));
        QByteArray plainBytes, taggedBytes;
        for (auto [img, bytes] : {std::pair{&photo, &plainBytes}, std::pair{static_cast<const QImage*>(&tagged), &taggedBytes}}) {
            QBuffer b(bytes);
            b.open(QIODevice::WriteOnly);
            QImageWriter w(&b, format);
            w.setQuality(100);  // lossless WebP
            ASSERT_TRUE(w.write(*img)) << format;
        }
        const std::string ext = std::string(".") + format;
        all.push_back({"tagged" + ext, taggedBytes, dir.writeRaw("plain" + ext, plainBytes.toStdString()),
                       ProPhotoLikeProfile(), {}});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const QImage got = Decoded(dir.writeRaw(c.name, c.bytes.toStdString()), c.show);
        const QImage plain = Decoded(c.plain, c.show);
        if (c.converted.isEmpty()) {
            EXPECT_TRUE(SameBits(got, plain));
            continue;
        }
        const QImage want = LcmsToSrgb(plain, c.converted);
        EXPECT_LE(MaxDiff(got, want), 2);
        EXPECT_GE(MaxDiff(got, plain), 10) << "not converted";
    }
    // The untagged picture itself: as stored.
    EXPECT_TRUE(SameBits(Decoded(plainPng), SwatchImage(8, 8)));
}

// gAMA is honoured wherever it stands before the pixels (after PLTE too), 1.0
// included, with cHRM's primaries when given; 1/2.2 with sRGB's primaries is
// sRGB and left alone.
TEST(Decode, PngGammaAndChromaticities) {
    TempFolder dir;
    std::vector<QByteArray> rows;
    RgbRows(8, 8, rows);
    // The same swatch as a palette picture: 64 entries, one a pixel.
    QByteArray palette;
    std::vector<QByteArray> indexRows;
    for (int y = 0; y < 8; ++y) {
        QByteArray r;
        for (int x = 0; x < 8; ++x) {
            const QRgb c = Swatch(x, y);
            palette += static_cast<char>(qRed(c));
            palette += static_cast<char>(qGreen(c));
            palette += static_cast<char>(qBlue(c));
            r += static_cast<char>(y * 8 + x);
        }
        indexRows.push_back(r);
    }
    auto gama = [](double g) { return PngChunk("gAMA", Be32Bytes(static_cast<std::uint32_t>(std::lround(g * 100000)))); };
    auto chrm = [](const cmsCIExyYTRIPLE& p) {
        QByteArray d = Be32Bytes(31270) + Be32Bytes(32900);
        for (const cmsCIExyY& c : {p.Red, p.Green, p.Blue}) {
            d += Be32Bytes(static_cast<std::uint32_t>(std::lround(c.x * 100000)));
            d += Be32Bytes(static_cast<std::uint32_t>(std::lround(c.y * 100000)));
        }
        return PngChunk("cHRM", d);
    };
    const cmsCIExyYTRIPLE srgb = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    const cmsCIExyYTRIPLE wide = {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
    struct Case {
        std::string name;
        QByteArray bytes;
        double gamma;  // the stored value is linear ^ gamma; 0: left alone
        cmsCIExyYTRIPLE primaries;
    };
    const QByteArray plte = PngChunk("PLTE", palette);
    const std::vector<Case> cases = {
        {"linear.png", MakePng(8, 8, 8, 2, rows, gama(1.0)), 1.0, srgb},
        {"dark.png", MakePng(8, 8, 8, 2, rows, gama(0.35)), 0.35, srgb},
        {"light.png", MakePng(8, 8, 8, 2, rows, gama(0.8)), 0.8, srgb},
        {"after-plte.png", MakePng(8, 8, 8, 3, indexRows, plte + gama(1.0)), 1.0, srgb},
        {"before-plte.png", MakePng(8, 8, 8, 3, indexRows, gama(1.0) + plte), 1.0, srgb},
        {"wide.png", MakePng(8, 8, 8, 2, rows, gama(0.5) + chrm(wide)), 0.5, wide},
        {"srgb-gamma.png", MakePng(8, 8, 8, 2, rows, gama(0.45455)), 0, srgb},
        {"srgb-gamma-chrm.png", MakePng(8, 8, 8, 2, rows, gama(0.45455) + chrm(srgb)), 0, srgb},
        {"srgb-wins.png", MakePng(8, 8, 8, 2, rows, PngChunk("sRGB", QByteArray(1, '\0')) + gama(1.0)), 0, srgb},
        {"zero-gamma.png", MakePng(8, 8, 8, 2, rows, gama(0)), 0, srgb},
    };
    const QImage swatch = SwatchImage(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage got = Decoded(dir.writeRaw(c.name, c.bytes.toStdString()));
        if (c.gamma == 0) {
            EXPECT_TRUE(SameBits(got, swatch));
            continue;
        }
        const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0 / c.gamma);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE p = cmsCreateRGBProfile(&d65, &c.primaries, curves);
        cmsFreeToneCurve(curve);
        EXPECT_LE(MaxDiff(got, LcmsToSrgb(swatch, p)), 2);
        EXPECT_GE(MaxDiff(got, swatch), 10) << "not converted";
        cmsCloseProfile(p);
    }
}

// PNGs of every depth read once through libpng: 16 bits with a transparent
// colour (compared at 16 bits, on white), a file cut short (the rows that
// arrived, the rest white; nothing when no row arrived), interlaced, and one
// reduced as it is read.
TEST(Decode, PngReadOnceAtEveryDepth) {
    TempFolder dir;
    // 16-bit RGB, 8 x 4: the transparent colour is 0x1234 0x5678 0x9ABC;
    // a pixel equal to it only in the high bytes stays.
    const unsigned key[3] = {0x1234, 0x5678, 0x9ABC};
    std::vector<QByteArray> rows16;
    QImage want16(8, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y) {
        QByteArray r;
        for (int x = 0; x < 8; ++x) {
            unsigned c[3] = {static_cast<unsigned>(x * 8000 + y * 300), static_cast<unsigned>(65535 - x * 5000),
                             static_cast<unsigned>(y * 16000 + 77)};
            if ((x + y) % 3 == 0) std::copy(key, key + 3, c);
            if ((x + y) % 3 == 1) c[0] = 0x12FF, c[1] = 0x5678, c[2] = 0x9ABC;
            for (unsigned v : c) r += Be16Bytes(v);
            auto eight = [](unsigned v) { return static_cast<int>((v * 255 + 32767) / 65535); };
            want16.setPixel(x, y, (x + y) % 3 == 0 ? qRgb(255, 255, 255) : qRgb(eight(c[0]), eight(c[1]), eight(c[2])));
        }
        rows16.push_back(r);
    }
    const QByteArray trns = PngChunk("tRNS", Be16Bytes(key[0]) + Be16Bytes(key[1]) + Be16Bytes(key[2]));
    const QImage got16 = Decoded(dir.writeRaw("deep-trns.png", MakePng(8, 4, 16, 2, rows16, trns).toStdString()));
    EXPECT_LE(MaxDiff(got16, want16), 1);

    // Cut short: stored (not compressed) so the cut falls between known rows.
    std::vector<QByteArray> eight, rows;
    RgbRows(8, 8, eight);
    for (int y = 0; y < 32; ++y) rows.push_back(eight[static_cast<std::size_t>(y % 8)]);  // 8 x 32
    const QByteArray whole = MakePng(8, 32, 8, 2, rows, {}, 0);
    const int idat = static_cast<int>(whole.indexOf("IDAT")) + 4;
    // zlib's 2 bytes, a stored block's 5, then rows of 1 + 24 bytes: cut in row 20.
    const QByteArray cut = whole.left(idat + 2 + 5 + 25 * 20 + 7);
    const QImage part = Decoded(dir.writeRaw("cut.png", cut.toStdString()));
    ASSERT_EQ(part.size(), QSize(8, 32));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 8; ++x) {
            const QRgb want = y < 20 ? Swatch(x, y % 8) : y >= 21 ? qRgb(255, 255, 255) : part.pixel(x, y);
            EXPECT_EQ(part.pixel(x, y) & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y;
        }
    }
    // Cut before any row arrived: refused.
    QImage none;
    QSize full;
    EXPECT_EQ(imagelib::DecodeFile(dir.writeRaw("header.png", whole.left(idat + 4).toStdString()).c_str(), {}, none, full),
              imagelib::Result::Format);

    // Interlaced and 16-bit grey with alpha, written by Qt; and the same
    // photograph reduced as it is read against one smooth scale of it whole.
    const QImage photo = Photo(300, 200);
    QImage grey = photo.convertToFormat(QImage::Format_Grayscale16);
    const std::string greyPath = Save(dir, "grey16.png", grey, "PNG");
    EXPECT_LE(MaxDiff(Decoded(greyPath), grey.convertToFormat(QImage::Format_RGB32)), 1);
    {
        QImageWriter w(QString::fromStdString(dir.path("interlaced.png")), "PNG");
        w.setOptimizedWrite(true);
        w.setProgressiveScanWrite(true);
        ASSERT_TRUE(w.write(photo));
    }
    EXPECT_EQ(MaxDiff(Decoded(dir.path("interlaced.png")), photo), 0);
    const std::string png = Save(dir, "photo.png", photo, "PNG");
    const QImage reduced = Decoded(png, QSize(60, 40));
    ASSERT_EQ(reduced.size(), QSize(60, 40));
    EXPECT_GT(Psnr(reduced, photo.scaled(60, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)), 40.0);
}

namespace {

// A CMYK JPEG written by libjpeg from bytes stored as Adobe stores them
// (255 - ink), with or without Adobe's marker.
QByteArray CmykJpeg(int w, int h, const std::vector<std::array<unsigned char, 4>>& quarters, bool adobe) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_CMYK);
    c.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 4);
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            const auto& q = quarters[static_cast<std::size_t>((y >= h / 2) * 2 + (x >= w / 2))];
            std::copy(q.begin(), q.end(), row.begin() + 4 * x);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    QByteArray out(reinterpret_cast<const char*>(mem), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

std::string Bmp(std::uint32_t headerSize, int w, int h, int bits, std::uint32_t compression, const std::string& masks,
                const std::string& palette, const std::string& pixels) {
    const std::uint32_t offset = 14 + headerSize + static_cast<std::uint32_t>(palette.size());
    std::string info = Le32(headerSize) + Le32(static_cast<std::uint32_t>(w)) + Le32(static_cast<std::uint32_t>(h)) +
                       Le16(1) + Le16(static_cast<unsigned>(bits)) + Le32(compression) +
                       Le32(static_cast<std::uint32_t>(pixels.size())) + Le32(2835) + Le32(2835) +
                       Le32(static_cast<std::uint32_t>(palette.size() / 4)) + Le32(0) + masks;
    info.resize(headerSize, '\0');
    return "BM" + Le32(offset + static_cast<std::uint32_t>(pixels.size())) + Le32(0) + Le32(offset) + info + palette + pixels;
}

}  // namespace

// A CMYK JPEG without Adobe's marker is read as Adobe-style (inverted), as
// one with the marker is; a BMP with the 56-byte header of four masks shows.
TEST(Decode, CmykWithoutAdobeMarkerAndBmpV3) {
    TempFolder dir;
    // Stored bytes 255 - ink: white, cyan, magenta with a little black, black.
    const std::vector<std::array<unsigned char, 4>> quarters = {
        {255, 255, 255, 255}, {0, 255, 255, 255}, {255, 0, 255, 200}, {255, 255, 255, 0}};
    const std::vector<QRgb> want = {qRgb(255, 255, 255), qRgb(0, 255, 255), qRgb(200, 0, 200), qRgb(0, 0, 0)};
    for (bool adobe : {true, false}) {
        SCOPED_TRACE(adobe ? "with Adobe's marker" : "without Adobe's marker");
        const QImage got = Decoded(dir.writeRaw(adobe ? "adobe.jpg" : "plain.jpg", CmykJpeg(32, 32, quarters, adobe).toStdString()));
        ASSERT_EQ(got.size(), QSize(32, 32));
        for (int q = 0; q < 4; ++q) {
            const QRgb c = got.pixel(q % 2 ? 24 : 8, q / 2 ? 24 : 8);
            for (int d : {qRed(c) - qRed(want[q]), qGreen(c) - qGreen(want[q]), qBlue(c) - qBlue(want[q])}) {
                EXPECT_LE(std::abs(d), 6) << "quarter " << q;
            }
        }
    }

    // 3 x 2 pictures, bottom row first in the file.
    const QRgb px[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                           {qRgb(10, 20, 30), qRgb(200, 150, 100), qRgb(255, 255, 255)}};
    std::string bgr24, bgra32, index8, palette;
    for (int y = 1; y >= 0; --y) {
        for (int x = 0; x < 3; ++x) {
            const QRgb c = px[y][x];
            bgr24 += {static_cast<char>(qBlue(c)), static_cast<char>(qGreen(c)), static_cast<char>(qRed(c))};
            bgra32 += {static_cast<char>(qBlue(c)), static_cast<char>(qGreen(c)), static_cast<char>(qRed(c)), '\xFF'};
            index8 += static_cast<char>(y * 3 + x);
        }
        bgr24 += std::string(3, '\0');   // rows padded to 4 bytes
        index8 += std::string(1, '\0');
    }
    for (int i = 0; i < 6; ++i) {
        const QRgb c = px[i / 3][i % 3];
        palette += {static_cast<char>(qBlue(c)), static_cast<char>(qGreen(c)), static_cast<char>(qRed(c)), '\0'};
    }
    const std::string masks = Le32(0x00FF0000) + Le32(0x0000FF00) + Le32(0x000000FF) + Le32(0xFF000000);
    struct Case {
        std::string name, bytes;
    };
    const std::vector<Case> cases = {
        {"v3-24.bmp", Bmp(56, 3, 2, 24, 0, masks, "", bgr24)},
        {"v3-32-bitfields.bmp", Bmp(56, 3, 2, 32, 3, masks, "", bgra32)},
        {"v3-8-palette.bmp", Bmp(56, 3, 2, 8, 0, masks, palette, index8)},
        {"v1-24.bmp", Bmp(40, 3, 2, 24, 0, "", "", bgr24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage got = Decoded(dir.writeRaw(c.name, c.bytes));
        ASSERT_EQ(got.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) EXPECT_EQ(got.pixel(x, y) & 0xFFFFFF, px[y][x] & 0xFFFFFF) << x << "," << y;
        }
    }
}

// The common BMP (40-byte header, 24 bits, not compressed), read in one
// pass, is the picture Qt's reader makes of it: rows padded or not, stored
// from the bottom or the top, pixels after a gap.
TEST(Decode, PlainBmpIsReadAsQtReadsIt) {
    TempFolder dir;
    auto pixels = [](int w, int h) {
        std::string rows;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                rows += {static_cast<char>(x * 37 + y), static_cast<char>(y * 53 + 7), static_cast<char>((x ^ y) * 11)};
            }
            rows += std::string(static_cast<std::size_t>((4 - w * 3 % 4) % 4), '\0');
        }
        return rows;
    };
    auto negative = [](int h) { return static_cast<int>(-static_cast<std::int64_t>(h)); };
    struct Case {
        std::string name, bytes;
    };
    std::vector<Case> cases;
    for (int w : {1, 2, 3, 4, 5, 33}) {
        for (int h : {1, 7}) {
            const std::string rows = pixels(w, h);
            cases.push_back({"up-" + std::to_string(w) + "x" + std::to_string(h) + ".bmp", Bmp(40, w, h, 24, 0, "", "", rows)});
            cases.push_back({"down-" + std::to_string(w) + "x" + std::to_string(h) + ".bmp",
                             Bmp(40, w, negative(h), 24, 0, "", "", rows)});
        }
    }
    // Pixels after a gap the file header's offset skips (an unused colour table).
    cases.push_back({"gap.bmp", Bmp(40, 5, 3, 24, 0, "", std::string(16, '\x7F'), pixels(5, 3))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.writeRaw(c.name, c.bytes);
        QImage qt(QString::fromStdString(path), "BMP");
        ASSERT_FALSE(qt.isNull());
        EXPECT_TRUE(SameBits(Decoded(path), qt.convertToFormat(QImage::Format_RGB32)));
    }
    // Cut short by half a row: the whole rows as Qt's reader reads them, and
    // white for the rest, where Qt's reader leaves whatever the memory held.
    std::string cut = Bmp(40, 33, 7, 24, 0, "", "", pixels(33, 7));
    const QImage whole = QImage::fromData(QByteArray::fromStdString(cut), "BMP").convertToFormat(QImage::Format_RGB32);
    cut.resize(cut.size() - 50);
    const QImage got = Decoded(dir.writeRaw("cut.bmp", cut));
    ASSERT_EQ(got.size(), QSize(33, 7));
    EXPECT_TRUE(SameBits(got.copy(0, 1, 33, 6), whole.copy(0, 1, 33, 6)));  // the top row is the file's last
    EXPECT_EQ(CountColor(got, QRect(0, 0, 33, 1), qRgb(255, 255, 255)), 33);
}

#include "DecodeTest.moc"
