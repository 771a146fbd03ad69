// Decoding: the reduced decode, the corpus of legacy files and oriented
// photographs against the pictures they hold, hostile files that declare more
// than they hold, and decoding that leaves the process's messages alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtPlugin>
#include <cmath>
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
    IMG_SetDisplaySize(display.width(), display.height());
    const int16 hdib = IMG_DECOMPRESS_BITMAP(file.c_str());
    EXPECT_GE(hdib, 0) << file;
    QImage target(w, h, QImage::Format_RGB32);
    target.fill(Qt::white);
    zDC dc;
    dc.painter.begin(&target);
    IMG_DISPLAY_BITMAP(hdib, &dc, 0, 0, static_cast<int16>(w), static_cast<int16>(h));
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
    IMG_SetDisplaySize(1024, 768);
    for (const auto& c : cases) {
        const int16 h = IMG_DECOMPRESS_BITMAP(dir.writeRaw(c.name, c.bytes).c_str());
        EXPECT_EQ(h >= 0, c.shows) << c.name;
        if (h >= 0) {
            EXPECT_LE(IMG_KeptSize(h).width(), 1024) << c.name;
            EXPECT_LE(IMG_KeptSize(h).height(), 768) << c.name;
            IMG_DELETE_BITMAP(h);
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
    EXPECT_GE(IMG_DECOMPRESS_BITMAP(latin1.c_str()), 0);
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

        const int16 h = IMG_DECOMPRESS_BITMAP(path.c_str());
        const int16 thumb = IMG_DIB_TO_DDB(h, 40, 40);
        if (!Expect(BitmapObject(thumb) != nullptr, "thumbnail")) continue;
        // 32 x 16 fitted into 40 x 40: 40 x 20, centred.
        ExpectQuarters(*BitmapObject(thumb), QRect(0, 10, 40, 20), expected, 12);
        DeleteObject(thumb);
        IMG_DELETE_BITMAP(h);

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
        EXPECT_EQ(IMG_DECOMPRESS_BITMAP(path.c_str()), IMG_ERR_TOO_LARGE) << name;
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
        EXPECT_LT(IMG_DECOMPRESS_BITMAP(damaged.c_str()), 0);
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

#include "DecodeTest.moc"
