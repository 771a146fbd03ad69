/*
 * Holds decoded pictures and finished thumbnails in two separate handle tables and paints them
 * through QPainter, so the same number can name both a picture and a thumbnail. A picture enters
 * its table from the preparer's thread when one was made ready, else from a decode on the calling
 * thread. Its gamma is applied whenever it is drawn, but is fixed into a thumbnail when that is
 * made. The display size and ratio steer later decodes only; pictures already held change through
 * fitDisplay or enlarge.
 */
#include "imagelib/imagelib.h"

#include <QPainter>
#include <cmath>
#include <string>

#include "imagelib/Decode.h"
#include "imagelib/Prepare.h"

// The pixels stay as decoded, without gamma, and the path is kept because a reduced picture can
// grow only by reading its file again.
struct PictureLibrary::Picture {
    QImage image;  // RGB32, on white, no larger than the display asked for
    // Null means not enlarged; there is no other flag for that state.
    QImage aside;  // while enlarged: the copy kept for the display
    int gamma = 100;
    std::string path;
    QSize full;    // the picture's own size, upright
};

// Independent of the picture it came from, which may be deleted or given another gamma without
// changing it.
struct PictureLibrary::Thumb {
    QImage image;
    QImage content;  // the picture without its white ground
    int ratio = 1;   // device pixels of a logical pixel
};

namespace {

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
    // Reached by Format and by a value outside the enum.
    return IMG_ERR_FORMAT;
}

// Fits src into a w x h box: the scale that keeps the aspect ratio, centred.
QRect FitRect(QSize src, int x, int y, int w, int h) {
    // Whole-number scaling: 400 x 300 in a 100 x 100 box gives 100 x 75, 12 pixels down. A 1000 x
    // 2 strip would come out 0 high, hence the minimum of 1 for each side.
    const QSize fitted = src.scaled(w, h, Qt::KeepAspectRatio);
    return QRect(x + (w - fitted.width()) / 2, y + (h - fitted.height()) / 2,
                 std::max(1, fitted.width()), std::max(1, fitted.height()));
}

QImage WithGamma(const QImage& img, int gamma) {
    // Zero and negative values count as 100, which also keeps the division below from a zero
    // divisor.
    if (gamma == 100 || gamma <= 0) return img;
    unsigned char lut[256];
    const double e = 100.0 / gamma;
    // Gamma 200 gives the exponent 0.5, lifting a sample of 64 to 128; gamma 50 gives 2, lowering
    // 128 to 64. Black and white stay put.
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
void DrawFitted(QPainter& p, const QImage& image, int gamma, int x, int y, int w, int h) {
    p.fillRect(x, y, w, h, Qt::white);
    const QRect target = FitRect(image.size(), x, y, w, h);
    const QImage src = WithGamma(image, gamma);
    // The target is in logical pixels and the source in device pixels; n converts between them.
    const qreal n = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    if (target.size() == src.size() && n == 1.0) {
        p.drawImage(target.topLeft(), src);
    } else if (QSizeF(target.size()) * n == QSizeF(src.size())) {
        // Kept at the size it is drawn, in device pixels: one pixel each.
        p.drawImage(QRectF(target), src, QRectF(src.rect()));
    } else if (target.width() > src.width()) {
        // Enlarged as it is drawn: no copy of the size of the target.
        p.save();
        // Saved and restored around the draw, so that the hint does not stay on the caller's
        // painter.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, src);
        p.restore();
    } else {
        // Scaled to the device pixels the target covers.
        QImage scaled = src.scaled(target.size() * n, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Makes 200 pixels cover 100 logical ones at a ratio of 2; without it the picture would be
        // drawn n times too large.
        scaled.setDevicePixelRatio(n);
        p.drawImage(target.topLeft(), scaled);
    }
}


// Puts an entry into the first free slot of a handle table: its handle, or
// IMG_ERR_TABLE_FULL when 16-bit handles run out.
template <class T>
std::int16_t Store(std::vector<std::unique_ptr<T>>& table, std::unique_ptr<T> entry) {
    // Freed slots are used again, so a handle kept after its deletion may come to name another
    // entry.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = std::move(entry);
            return static_cast<std::int16_t>(i);
        }
    }
    // The last handle given is thus 32766. A refused entry is freed on return.
    if (table.size() >= 32767) return IMG_ERR_TABLE_FULL;
    table.push_back(std::move(entry));
    return static_cast<std::int16_t>(table.size() - 1);
}

// A thumbnail's content fitted into w x h logical pixels, centred, on white.
QImage FitOnWhite(const QImage& content, int w, int h, int ratio) {
    QImage out(std::max(1, w) * ratio, std::max(1, h) * ratio, QImage::Format_RGB32);
    out.fill(Qt::white);
    if (content.isNull()) return out;
    const QSize fitted = content.size().scaled(out.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QPainter p(&out);
    const QPoint at((out.width() - fitted.width()) / 2, (out.height() - fitted.height()) / 2);
    // A new thumbnail's content already has its fitted size and is copied without a second
    // resampling.
    if (fitted == content.size()) {
        p.drawImage(at, content);
    } else {
        p.drawImage(at, content.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    p.end();
    // Set after painting, because the positions above are in device pixels.
    out.setDevicePixelRatio(ratio);
    return out;
}

}  // namespace

PictureLibrary::PictureLibrary() { imagelib::PrepareDecoders(); }

// Waits for a decode under way, so closing a library can take as long as that decode.
PictureLibrary::~PictureLibrary() { preparer_.reset(); }

// The pointer outlives growth of the table, since entries are on the heap, but not deletion of its
// picture.
PictureLibrary::Picture* PictureLibrary::lookup(std::int16_t h) const {
    if (h < 0 || static_cast<std::size_t>(h) >= table_.size()) return nullptr;
    return table_[static_cast<std::size_t>(h)].get();
}

void PictureLibrary::setDisplaySize(int width, int height, int ratio) {
    display_ = QSize(width, height);
    ratio_ = std::max(1, ratio);
}

std::int16_t PictureLibrary::IMG_DECOMPRESS_BITMAP(const char* fileName) {
    auto pic = std::make_unique<Picture>();
    // A picture prepared before the display size or ratio changed does not match, and is decoded
    // here instead.
    if (preparer_ == nullptr || fileName == nullptr ||
        !preparer_->take(fileName, display_, ratio_, pic->image, pic->full)) {
        // Failed decodes count too.
        ++callerDecodes_;
        const std::int16_t r = Code(imagelib::DecodeFile(fileName, display_, pic->image, pic->full, ratio_));
        if (r < 0) return r;
    }
    pic->path = fileName;
    return Store(table_, std::move(pic));
}

std::int16_t PictureLibrary::IMG_DELETE_BITMAP(std::int16_t hdib) {
    if (lookup(hdib) == nullptr) return IMG_ERR_BAD_HANDLE;
    // The slot is emptied, not erased: erasing would shift the handles after it.
    table_[static_cast<std::size_t>(hdib)].reset();
    return 0;
}

std::int16_t PictureLibrary::IMG_BITMAP_PALETTE(std::int16_t hdib, HDC) const {
    return lookup(hdib) != nullptr ? 0 : IMG_ERR_BAD_HANDLE;
}

std::int16_t PictureLibrary::IMG_SET_GAMMA(std::int16_t hdib, std::int16_t gamma) {
    Picture* pic = lookup(hdib);
    if (pic == nullptr) return IMG_ERR_BAD_HANDLE;
    pic->gamma = gamma;
    return 0;
}

std::int16_t PictureLibrary::IMG_DISPLAY_BITMAP(std::int16_t hdib, HDC dc, std::int16_t x, std::int16_t y,
                                                std::int16_t width, std::int16_t height) const {
    const Picture* pic = lookup(hdib);
    if (pic == nullptr || dc == nullptr) return IMG_ERR_BAD_HANDLE;
    // An empty rectangle is success with nothing drawn, whereas IMG_DIB_TO_DDB refuses one.
    if (width <= 0 || height <= 0) return 0;
    DrawFitted(dc->painter, pic->image, pic->gamma, x, y, width, height);
    return 0;
}

std::int16_t PictureLibrary::IMG_DIB_TO_DDB(std::int16_t hdib, std::int16_t width, std::int16_t height) {
    const Picture* pic = lookup(hdib);
    if (pic == nullptr || width <= 0 || height <= 0) return IMG_ERR_BAD_HANDLE;
    // The picture at the size it takes in the cell; the toolkit puts it on
    // white, centred, and can fit it again when the cells change size.
    const int n = ratio_;
    // In device pixels: at a ratio of 2, a square picture in an 80 x 60 cell becomes 120 x 120
    // within 160 x 120.
    const QRect fitted = FitRect(pic->image.size(), 0, 0, width * n, height * n);
    QImage content = WithGamma(pic->image, pic->gamma);
    if (content.size() != fitted.size()) {
        content = content.scaled(fitted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    auto thumb = std::make_unique<Thumb>();
    thumb->ratio = n;
    // Must come before the content is moved away on the next line.
    thumb->image = FitOnWhite(content, width, height, n);
    thumb->content = std::move(content);
    return Store(thumbs_, std::move(thumb));
}

std::int16_t PictureLibrary::IMG_DISPLAY_DDB(std::int16_t hddb, HDC dc, std::int16_t x, std::int16_t y) const {
    const QImage* bmp = Thumbnail(hddb);
    if (bmp == nullptr || dc == nullptr) return IMG_ERR_BAD_HANDLE;
    dc->painter.drawImage(x, y, *bmp);
    return 0;
}

// The pointer holds until the thumbnail is deleted; a refit changes the image behind it.
const QImage* PictureLibrary::Thumbnail(std::int16_t hddb) const {
    if (hddb < 0 || static_cast<std::size_t>(hddb) >= thumbs_.size() || !thumbs_[static_cast<std::size_t>(hddb)]) {
        return nullptr;
    }
    return &thumbs_[static_cast<std::size_t>(hddb)]->image;
}

int PictureLibrary::DeleteThumbnail(std::int16_t hddb) {
    if (Thumbnail(hddb) == nullptr) return 0;
    thumbs_[static_cast<std::size_t>(hddb)].reset();
    return 1;
}

void PictureLibrary::RefitThumbnail(std::int16_t hddb, int width, int height) {
    if (Thumbnail(hddb) == nullptr || width <= 0 || height <= 0) return;
    Thumb& t = *thumbs_[static_cast<std::size_t>(hddb)];
    if (t.image.deviceIndependentSize() == QSizeF(width, height)) return;
    // Fitted from the content, not the last image, so repeated refits do not add up their losses.
    // The content has the first cell's resolution, so a larger cell scales it up.
    t.image = FitOnWhite(t.content, width, height, t.ratio);
}

int PictureLibrary::thumbnailCount() const {
    int n = 0;
    for (const auto& t : thumbs_) n += t ? 1 : 0;
    return n;
}

std::int16_t PictureLibrary::fitDisplay(std::int16_t hdib) {
    Picture* pic = lookup(hdib);
    if (pic == nullptr) return IMG_ERR_BAD_HANDLE;
    return readAgainIfLarger(*pic, display_);
}

std::int16_t PictureLibrary::readAgainIfLarger(Picture& pic, QSize show) {
    const QSize want = imagelib::KeptSize(pic.full, show, ratio_);
    // Reads again if either side would gain; a smaller size never shrinks the kept picture.
    if (want.width() <= pic.image.width() && want.height() <= pic.image.height()) return 0;
    QImage img;
    QSize full;
    ++callerDecodes_;
    // Decoded into locals, so that a file since removed or damaged leaves the old picture showing.
    if (imagelib::DecodeFile(pic.path.c_str(), show, img, full, ratio_) != imagelib::Result::Ok) return 0;
    pic.image = std::move(img);
    pic.full = full;
    return 1;
}

std::int16_t PictureLibrary::enlarge(std::int16_t hdib, int width, int height) {
    Picture* pic = lookup(hdib);
    if (pic == nullptr) return IMG_ERR_BAD_HANDLE;
    // Only the first enlarge sets the copy aside; a second one would otherwise replace it with the
    // enlarged picture.
    if (pic->aside.isNull()) pic->aside = pic->image;
    // At least 1 a side, as an empty size would ask for the whole picture.
    return readAgainIfLarger(*pic, QSize(std::max(1, width), std::max(1, height)));
}

std::int16_t PictureLibrary::endEnlarged(std::int16_t hdib) {
    Picture* pic = lookup(hdib);
    if (pic == nullptr) return IMG_ERR_BAD_HANDLE;
    if (pic->aside.isNull()) return 0;
    pic->image = std::move(pic->aside);
    // Leaves the null that marks the picture as not enlarged. If the display grew during the
    // enlarged view, fitDisplay has to follow, since the copy restored is the earlier one.
    pic->aside = QImage();
    return 1;
}

void PictureLibrary::prepare(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') return;
    if (preparer_ == nullptr) preparer_ = std::make_unique<PicturePreparer>();
    preparer_->prepare(fileName, display_, ratio_);
}

void PictureLibrary::cancelPrepare() {
    if (preparer_ != nullptr) preparer_->cancel();
}

QSize PictureLibrary::keptSize(std::int16_t hdib) const {
    const Picture* pic = lookup(hdib);
    // An unknown handle gives an invalid size, -1 x -1.
    return pic != nullptr ? pic->image.size() : QSize();
}

int PictureLibrary::loadedCount() const {
    int n = 0;
    // Counted slot by slot, because freed slots stay in the table.
    for (const auto& p : table_) n += p ? 1 : 0;
    return n;
}
