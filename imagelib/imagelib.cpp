#include "imagelib/imagelib.h"

#include "imagelib/Decode.h"

#include <QPainter>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Picture {
    QImage image;  // RGB32, on white, no larger than the display asked for
    int gamma = 100;
    std::string path;
    QSize full;    // the picture's own size
};

QSize& DisplaySize() {
    static QSize size;
    return size;
}

// Device pixels per logical pixel of the pane.
int& DeviceRatio() {
    static int ratio = 1;
    return ratio;
}

std::vector<std::unique_ptr<Picture>>& Table() {
    static std::vector<std::unique_ptr<Picture>> table;
    return table;
}

Picture* Lookup(std::int16_t h) {
    auto& t = Table();
    if (h < 0 || static_cast<std::size_t>(h) >= t.size()) return nullptr;
    return t[h].get();
}

std::int16_t Code(imagelib::Result r) {
    switch (r) {
        case imagelib::Result::Ok:
            return 0;
        case imagelib::Result::NoFile:
            return IMG_ERR_NO_FILE;
        case imagelib::Result::TooLarge:
            return IMG_ERR_TOO_LARGE;
        case imagelib::Result::Format:
            break;
    }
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
    if (target.size() == src.size() && (p.device() == nullptr || p.device()->devicePixelRatioF() == 1.0)) {
        p.drawImage(target.topLeft(), src);
    } else if (target.width() > src.width()) {
        // Enlarged as it is drawn: no copy of the size of the target.
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, src);
        p.restore();
    } else {
        // Scaled to the device pixels the target covers.
        const qreal n = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
        QImage scaled = src.scaled(target.size() * n, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(n);
        p.drawImage(target.topLeft(), scaled);
    }
}

}  // namespace

void IMG_SetDisplaySize(int width, int height, int ratio) {
    DisplaySize() = QSize(width, height);
    DeviceRatio() = std::max(1, ratio);
}

std::int16_t IMG_DECOMPRESS_BITMAP(const char* fileName) {
    auto pic = std::make_unique<Picture>();
    const std::int16_t r = Code(imagelib::DecodeFile(fileName, DisplaySize(), pic->image, pic->full));
    if (r < 0) return r;
    pic->path = fileName;
    auto& t = Table();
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
    const int n = DeviceRatio();
    const QRect fitted = FitRect(pic->image.size(), 0, 0, width * n, height * n);
    QImage content = WithGamma(pic->image, pic->gamma);
    if (content.size() != fitted.size()) {
        content = content.scaled(fitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return CreateThumbnailObject(std::move(content), width, height, n);
}

std::int16_t IMG_DISPLAY_DDB(std::int16_t hddb, HDC dc, std::int16_t x, std::int16_t y) {
    const QImage* bmp = BitmapObject(hddb);
    if (bmp == nullptr || dc == nullptr) return IMG_ERR_BAD_HANDLE;
    dc->painter.drawImage(x, y, *bmp);
    return 0;
}

std::int16_t IMG_FitDisplay(std::int16_t hdib) {
    Picture* pic = Lookup(hdib);
    if (pic == nullptr) return IMG_ERR_BAD_HANDLE;
    const QSize want = imagelib::KeptSize(pic->full, DisplaySize());
    if (want.width() <= pic->image.width() && want.height() <= pic->image.height()) return 0;
    QImage img;
    QSize full;
    if (imagelib::DecodeFile(pic->path.c_str(), DisplaySize(), img, full) != imagelib::Result::Ok) return 0;
    pic->image = std::move(img);
    pic->full = full;
    return 1;
}

QSize IMG_KeptSize(std::int16_t hdib) {
    const Picture* pic = Lookup(hdib);
    return pic != nullptr ? pic->image.size() : QSize();
}

int IMG_LoadedCount() {
    int n = 0;
    for (const auto& p : Table()) n += p ? 1 : 0;
    return n;
}
