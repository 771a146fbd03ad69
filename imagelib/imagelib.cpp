#include "imagelib/imagelib.h"

#include <Magick++.h>

#include <sys/stat.h>

#include <QImageReader>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kMaxSide = 16384;
constexpr qint64 kMaxBytes = 512LL * 1024 * 1024;

struct Picture {
    QImage image;  // RGB32, composited on white
    int gamma = 100;
};

std::vector<std::unique_ptr<Picture>>& Table() {
    static std::vector<std::unique_ptr<Picture>> table;
    return table;
}

Picture* Lookup(std::int16_t h) {
    auto& t = Table();
    if (h < 0 || static_cast<std::size_t>(h) >= t.size()) return nullptr;
    return t[h].get();
}

bool SizeIsSane(qint64 w, qint64 h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h * 4 <= kMaxBytes;
}

QImage OnWhite(const QImage& img) {
    if (!img.hasAlphaChannel()) return img.convertToFormat(QImage::Format_RGB32);
    QImage out(img.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, img);
    return out;
}

// Legacy raster formats that Qt does not read, told by their first bytes.
// Only these reach the second reader, each by its own decoder.
const char* LegacyFormat(const char* path, const unsigned char* b, std::size_t n) {
    if (n >= 4 && b[0] == 0x0A && (b[1] <= 5 && b[1] != 1) && b[2] <= 1 &&
        (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8)) {
        return "PCX";
    }
    if (n >= 4 && b[0] == 0xB1 && b[1] == 0x68 && b[2] == 0xDE && b[3] == 0x3A) return "DCX";
    if (n >= 4 && b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95) return "SUN";
    if (n >= 2 && b[0] == 0x01 && b[1] == 0xDA) return "SGI";
    // Targa has no signature: its name and a plausible header tell it (Qt
    // reads only uncompressed ones; run-length ones come here).
    const std::string name = path;
    const bool tgaName = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".tga") == 0;
    if (tgaName && n >= 3 && b[1] <= 1 && (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11)) {
        return "TGA";
    }
    return nullptr;
}

void InitMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, kMaxSide);
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, kMaxSide);
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, kMaxBytes / 4);
        MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, kMaxBytes);
        MagickLib::SetMagickResourceLimit(MagickLib::MapResource, kMaxBytes);
        MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 0);
        MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
    });
}

std::int16_t DecodeLegacy(const char* path, const char* format, QImage& out) {
    InitMagick();
    try {
        const std::string source = std::string(format) + ":" + path;
        Magick::Image probe;
        probe.ping(source);
        if (!SizeIsSane(probe.columns(), probe.rows())) return IMG_ERR_TOO_LARGE;
        Magick::Image img;
        img.read(source);
        const int w = static_cast<int>(img.columns());
        const int h = static_cast<int>(img.rows());
        if (!SizeIsSane(w, h)) return IMG_ERR_TOO_LARGE;
        // Without a matte channel the fourth byte means nothing: ignore it.
        QImage q(w, h, img.matte() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // BGRA bytes are ARGB32 words on a little-endian machine.
        img.write(0, 0, w, h, "BGRA", Magick::CharPixel, q.bits());
        out = OnWhite(q);
        return 0;
    } catch (const std::exception&) {
        return IMG_ERR_FORMAT;
    }
}

std::int16_t Decode(const char* path, QImage& out) {
    struct stat st {};
    if (path == nullptr || *path == '\0' || ::stat(path, &st) != 0) return IMG_ERR_NO_FILE;
    if (!S_ISREG(st.st_mode)) return IMG_ERR_NO_FILE;

    static std::once_flag limit;
    std::call_once(limit, [] { QImageReader::setAllocationLimit(static_cast<int>(kMaxBytes / (1024 * 1024))); });
    QImageReader reader(QString::fromLocal8Bit(path));
    reader.setAutoTransform(false);
    if (reader.canRead()) {
        const QSize size = reader.size();
        if (size.isValid() && !SizeIsSane(size.width(), size.height())) return IMG_ERR_TOO_LARGE;
        QImage img;
        if (!reader.read(&img) || img.isNull()) return IMG_ERR_FORMAT;
        if (!SizeIsSane(img.width(), img.height())) return IMG_ERR_TOO_LARGE;
        out = OnWhite(img);
        return 0;
    }
    // Only what Qt cannot read has its first bytes looked at.
    unsigned char head[8] = {0};
    std::ifstream f(path, std::ios::binary);
    if (!f) return IMG_ERR_NO_FILE;
    f.read(reinterpret_cast<char*>(head), sizeof head);
    const auto got = static_cast<std::size_t>(f.gcount());
    if (const char* legacy = LegacyFormat(path, head, got)) return DecodeLegacy(path, legacy, out);
    return IMG_ERR_FORMAT;
}

// Fits src into a w x h box: the scale that keeps the aspect ratio, centred.
QRect FitRect(QSize src, int x, int y, int w, int h) {
    const QSize fitted = src.scaled(w, h, Qt::KeepAspectRatio);
    return QRect(x + (w - fitted.width()) / 2, y + (h - fitted.height()) / 2,
                 std::max(1, fitted.width()), std::max(1, fitted.height()));
}

QImage WithGamma(const QImage& img, int gamma) {
    if (gamma == 100 || gamma <= 0) return img;
    unsigned char lut[256];
    const double e = 100.0 / gamma;
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<unsigned char>(std::lround(255.0 * std::pow(i / 255.0, e)));
    QImage out = img.copy();
    for (int yy = 0; yy < out.height(); ++yy) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(yy));
        for (int xx = 0; xx < out.width(); ++xx) {
            const QRgb c = line[xx];
            line[xx] = qRgb(lut[qRed(c)], lut[qGreen(c)], lut[qBlue(c)]);
        }
    }
    return out;
}

// Draws a picture fitted into (x, y, w, h) on a white ground.
void DrawFitted(QPainter& p, const Picture& pic, int x, int y, int w, int h) {
    p.fillRect(x, y, w, h, Qt::white);
    const QRect target = FitRect(pic.image.size(), x, y, w, h);
    const QImage src = WithGamma(pic.image, pic.gamma);
    if (target.size() == src.size()) {
        p.drawImage(target.topLeft(), src);
    } else {
        p.drawImage(target.topLeft(),
                    src.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

}  // namespace

std::int16_t IMG_DECOMPRESS_BITMAP(const char* fileName) {
    QImage img;
    const std::int16_t r = Decode(fileName, img);
    if (r < 0) return r;
    auto& t = Table();
    auto pic = std::make_unique<Picture>();
    pic->image = std::move(img);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!t[i]) {
            t[i] = std::move(pic);
            return static_cast<std::int16_t>(i);
        }
    }
    if (t.size() >= 32767) return IMG_ERR_TABLE_FULL;
    t.push_back(std::move(pic));
    return static_cast<std::int16_t>(t.size() - 1);
}

std::int16_t IMG_DELETE_BITMAP(std::int16_t hdib) {
    if (Lookup(hdib) == nullptr) return IMG_ERR_BAD_HANDLE;
    Table()[hdib].reset();
    return 0;
}

std::int16_t IMG_BITMAP_PALETTE(std::int16_t hdib, HDC) {
    return Lookup(hdib) != nullptr ? 0 : IMG_ERR_BAD_HANDLE;
}

std::int16_t IMG_SET_GAMMA(std::int16_t hdib, std::int16_t gamma) {
    Picture* pic = Lookup(hdib);
    if (pic == nullptr) return IMG_ERR_BAD_HANDLE;
    pic->gamma = gamma;
    return 0;
}

std::int16_t IMG_DISPLAY_BITMAP(std::int16_t hdib, HDC dc, std::int16_t x, std::int16_t y,
                                std::int16_t width, std::int16_t height) {
    const Picture* pic = Lookup(hdib);
    if (pic == nullptr || dc == nullptr) return IMG_ERR_BAD_HANDLE;
    if (width <= 0 || height <= 0) return 0;
    DrawFitted(dc->painter, *pic, x, y, width, height);
    return 0;
}

std::int16_t IMG_DIB_TO_DDB(std::int16_t hdib, std::int16_t width, std::int16_t height) {
    const Picture* pic = Lookup(hdib);
    if (pic == nullptr || width <= 0 || height <= 0) return IMG_ERR_BAD_HANDLE;
    // The picture at the size it takes in the cell; the toolkit puts it on
    // white, centred, and can fit it again when the cells change size.
    const QRect fitted = FitRect(pic->image.size(), 0, 0, width, height);
    QImage content = WithGamma(pic->image, pic->gamma);
    if (content.size() != fitted.size()) {
        content = content.scaled(fitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return CreateThumbnailObject(std::move(content), width, height);
}

std::int16_t IMG_DISPLAY_DDB(std::int16_t hddb, HDC dc, std::int16_t x, std::int16_t y) {
    const QImage* bmp = BitmapObject(hddb);
    if (bmp == nullptr || dc == nullptr) return IMG_ERR_BAD_HANDLE;
    dc->painter.drawImage(x, y, *bmp);
    return 0;
}

int IMG_LoadedCount() {
    int n = 0;
    for (const auto& p : Table()) n += p ? 1 : 0;
    return n;
}
