#include "imagelib/Decode.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QtPlugin>
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// The legacy formats' handlers (LegacyPlugin.cpp), built into the program.
Q_IMPORT_PLUGIN(KorvalLegacyImagePlugin)

namespace imagelib {

namespace {
QLoggingCategory::CategoryFilter gFilterBefore = nullptr;
bool gDecoderMessagesWanted = false;

// The program's own rules decide every category; the decoders' two are then
// turned off, unless QT_LOGGING_RULES names them.
void QuietDecoders(QLoggingCategory* category) {
    if (gFilterBefore != nullptr) gFilterBefore(category);
    const char* name = category->categoryName();
    if (!gDecoderMessagesWanted && (std::strncmp(name, "qt.gui.imageio", 14) == 0 || std::strncmp(name, "qt.gui.icc", 10) == 0)) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtCriticalMsg, false);
    }
}
}  // namespace

void PrepareDecoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(static_cast<int>(kMaxPixels * 4 / (1024 * 1024)));
        // What Qt's decoders make of a damaged file is not for the user: the
        // picture shows what could be read, or not at all. They say it in
        // these categories (QT_LOGGING_RULES can turn them on again); the
        // program's own logging rules are kept for every other category.
        const char* rules = std::getenv("QT_LOGGING_RULES");
        gDecoderMessagesWanted = rules != nullptr && std::strstr(rules, "qt.gui.") != nullptr;
        gFilterBefore = QLoggingCategory::installFilter(QuietDecoders);
    });
}

Reader::Reader(QIODevice* device) : device_(device) {
    base_ = device->pos();
    size_ = std::max<std::int64_t>(0, device->size() - base_);
}

bool Reader::fill() {
    if (pos_ >= size_ || !device_->seek(base_ + pos_)) return false;
    const qint64 got = device_->read(reinterpret_cast<char*>(buf_), static_cast<qint64>(chunk_));
    have_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    at_ = 0;
    chunk_ = std::min(sizeof buf_, chunk_ * 2);
    return have_ > 0;
}

bool Reader::seek(std::int64_t offset) {
    if (offset < 0 || offset > size_) return false;
    // Within what is buffered: no read.
    const std::int64_t bufStart = pos_ - static_cast<std::int64_t>(at_);
    if (offset >= bufStart && offset < bufStart + static_cast<std::int64_t>(have_)) {
        at_ = static_cast<std::size_t>(offset - bufStart);
    } else {
        have_ = at_ = 0;
        chunk_ = 4096;
    }
    pos_ = offset;
    return true;
}

int Reader::byte() {
    if (at_ >= have_ && !fill()) return -1;
    ++pos_;
    return buf_[at_++];
}

std::size_t Reader::read(unsigned char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (at_ >= have_ && !fill()) break;
        const std::size_t k = std::min(n - done, have_ - at_);
        std::memcpy(dst + done, buf_ + at_, k);
        at_ += k;
        pos_ += static_cast<std::int64_t>(k);
        done += k;
    }
    return done;
}

QSize KeptSize(QSize full, QSize show, int ratio) {
    if (!show.isValid() || show.isEmpty()) return full;
    const int n = std::max(1, ratio);
    const QSize logical(std::max(1, show.width() / n), std::max(1, show.height() / n));
    const QSize fitted = full.scaled(logical, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)) * n;
    return fitted.width() < full.width() && fitted.height() < full.height() ? fitted : full;
}

int JpegScale(QSize full, QSize kept) {
    for (int k : {8, 4, 2}) {
        const int w = (full.width() + k - 1) / k, h = (full.height() + k - 1) / k;
        if (w >= kept.width() && h >= kept.height()) return k;
    }
    return 1;
}

void OnWhiteInPlace(QImage& img) {
    if (!img.hasAlphaChannel()) {
        if (img.format() != QImage::Format_RGB32) img.convertTo(QImage::Format_RGB32);
        return;
    }
    if (img.format() != QImage::Format_ARGB32 && img.format() != QImage::Format_ARGB32_Premultiplied) {
        img.convertTo(QImage::Format_ARGB32);
        if (img.isNull()) return;
    }
    const bool premultiplied = img.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            const int a = qAlpha(c), white = 255 - a;
            auto mix = [a, white, premultiplied](int v) {
                return premultiplied ? v + white : (v * a + 255 * white + 127) / 255;
            };
            line[x] = qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
        }
    }
    img.reinterpretAsFormat(QImage::Format_RGB32);
}

QImage Oriented(const QImage& stored, int o) {
    if (o < 2 || o > 8 || stored.isNull()) return stored;
    const int w = stored.width(), h = stored.height();
    const bool turned = o >= 5;
    QImage out(turned ? h : w, turned ? w : h, stored.format());
    if (out.isNull()) return out;
    // Where each upright pixel (x, y) is stored.
    auto source = [o, w, h](int x, int y) -> std::pair<int, int> {
        switch (o) {
            case 2: return {w - 1 - x, y};          // mirrored left to right
            case 3: return {w - 1 - x, h - 1 - y};  // turned half round
            case 4: return {x, h - 1 - y};          // mirrored top to bottom
            case 5: return {y, x};                  // mirrored about the main diagonal
            case 6: return {y, h - 1 - x};          // stored a quarter turn anticlockwise
            case 7: return {w - 1 - y, h - 1 - x};  // mirrored about the other diagonal
            default: return {w - 1 - y, x};         // 8: stored a quarter turn clockwise
        }
    };
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const auto [sx, sy] = source(x, y);
            line[x] = reinterpret_cast<const QRgb*>(stored.constScanLine(sy))[sx];
        }
    }
    return out;
}

namespace {

// Keeps only a copy at the size the picture is shown at most.
void Reduce(QImage& img, QSize show, int ratio) {
    const QSize kept = KeptSize(img.size(), show, ratio);
    if (kept != img.size()) img = img.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

Q_LOGGING_CATEGORY(lcDecode, "korval.decode", QtWarningMsg)

// ---- Decoder libraries that would print ------------------------------------
// Qt 6.4's TIFF and PNG readers leave libtiff's and libpng's own printers in
// place, which write to standard error whatever Qt's logging says.

// libtiff's message handlers are the library's, for the whole process. Once
// Qt has loaded it (the first time a TIFF file is looked at), they pass its
// messages on as debug messages of korval.decode (off unless QT_LOGGING_RULES
// turns them on).
void TiffMessage(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    qCDebug(lcDecode, "%s: %s", module != nullptr ? module : "libtiff", text);
}

int FindLibtiff(dl_phdr_info* info, std::size_t, void* path) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/libtiff.so") == nullptr) return 0;
    *static_cast<std::string*>(path) = info->dlpi_name;
    return 1;
}

void QuietLibtiff() {
    // Decodes run on the preparing thread as well as the main one.
    static std::mutex lock;
    static bool done = false;
    const std::lock_guard<std::mutex> held(lock);
    if (done) return;
    std::string path;
    ::dl_iterate_phdr(FindLibtiff, &path);
    if (path.empty()) return;  // not loaded (yet)
    done = true;
    // The handle is kept: libtiff stays loaded as long as Qt's TIFF reader.
    void* libtiff = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (libtiff == nullptr) return;
    using Handler = void (*)(const char*, const char*, va_list);
    using SetHandler = Handler (*)(Handler);
    for (const char* name : {"TIFFSetErrorHandler", "TIFFSetWarningHandler"}) {
        if (auto set = reinterpret_cast<SetHandler>(::dlsym(libtiff, name))) set(TiffMessage);
    }
}

// A BMP with the 56-byte header (the 40 bytes of Windows' own, then the red,
// green, blue and alpha masks), which Qt's reader refuses, read as the
// 108-byte header that extends it: the file's bytes with the missing colour
// space fields (sRGB, no gamma) put in after the masks, and the offset of
// the pixels moved past them.
class BmpV3AsV4 : public QIODevice {
public:
    static constexpr qint64 kHeaderEnd = 14 + 56, kMore = 108 - 56;

    BmpV3AsV4(QIODevice* file, const unsigned char* head) : file_(file) {
        head_ = QByteArray(reinterpret_cast<const char*>(head), kHeaderEnd);
        head_.append(QByteArray(kMore, '\0'));
        auto put32 = [this](int at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) head_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        put32(2, Le32(head + 2) + kMore);  // the file's size
        const std::uint32_t pixels = Le32(head + 10);
        if (pixels >= kHeaderEnd) put32(10, pixels + kMore);
        put32(14, 108);
        put32(kHeaderEnd, 0x73524742u);  // 'sRGB'
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return file_->size() + kMore; }
    bool seek(qint64 pos) override {
        if (pos < 0 || !QIODevice::seek(pos)) return false;
        at_ = pos;
        return true;
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        qint64 done = 0;
        if (at_ < head_.size()) {
            done = std::min<qint64>(max, head_.size() - at_);
            std::memcpy(data, head_.constData() + at_, static_cast<std::size_t>(done));
        }
        if (done < max) {
            if (!file_->seek(at_ + done - kMore)) return done > 0 ? done : -1;
            const qint64 got = file_->read(data + done, max - done);
            if (got > 0) done += got;
        }
        at_ += done;
        return done > 0 || max == 0 ? done : -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice* file_;
    QByteArray head_;
    qint64 at_ = 0;
};

// Everything but JPEG: through Qt's reader, upright, reduced as it reads
// where the handler can, else once read.
Result ReadWithQt(QImageReader& reader, QSize show, int ratio, QImage& out, QSize& full) {
    reader.setAutoTransform(true);
    if (!reader.canRead()) return Result::Format;
    QuietLibtiff();
    const QSize stored = reader.size();
    if (stored.isValid() && !SizeIsSane(stored.width(), stored.height())) return Result::TooLarge;
    // None of these readers reduces while it decodes (Qt's PNG reader asked
    // for a scaled size is slower than a read and one smooth scale): the
    // picture is read whole, turned upright, then reduced once.
    const bool turned = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
    const QSize upright = turned ? stored.transposed() : stored;
    // The bits a pixel of the picture the reader will make; some handlers
    // give no format, or one out of range, before they read.
    const int format = static_cast<int>(reader.imageFormat());
    const std::int64_t bits = format > QImage::Format_Invalid && format < QImage::NImageFormats
                                  ? QImage::toPixelFormat(static_cast<QImage::Format>(format)).bitsPerPixel()
                                  : 32;
    QImage img;
    if (!reader.read(&img) || img.isNull()) {
        // Refused for the memory it needs (a picture of 16 bits a channel
        // needs twice as much): too large to show, not damaged.
        const std::int64_t limit = static_cast<std::int64_t>(QImageReader::allocationLimit()) * 1024 * 1024;
        if (stored.isValid() && limit > 0 &&
            static_cast<std::int64_t>(stored.width()) * stored.height() * bits / 8 > limit) {
            return Result::TooLarge;
        }
        return Result::Format;
    }
    if (!SizeIsSane(img.width(), img.height())) return Result::TooLarge;
    full = stored.isValid() ? upright : img.size();
    // The colours the reader found tagged (a TIFF's or WebP's profile),
    // converted once the picture is as small as it is kept.
    const QColorSpace space = img.colorSpace();
    OnWhiteInPlace(img);
    if (img.isNull()) return Result::TooLarge;
    Reduce(img, show, ratio);
    ToSrgb(img, space);
    out = std::move(img);
    return Result::Ok;
}

}  // namespace

Result DecodeFile(const char* path, QSize show, QImage& out, QSize& full, int ratio) {
    PrepareDecoders();
    struct stat st {};
    if (path == nullptr || *path == '\0' || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return Result::NoFile;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f) return Result::NoFile;
    // A file replaced by something else between the two looks is not read.
    struct stat opened {};
    const int fd = ::fileno(f.get());
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return Result::NoFile;

    unsigned char head[16] = {0}, tail[18] = {0};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ssize_t tailN = 0;
    if (opened.st_size >= static_cast<off_t>(sizeof tail)) tailN = ::pread(fd, tail, sizeof tail, opened.st_size - 18);
    const Legacy legacy = LegacyFormat(path, head, n > 0 ? static_cast<std::size_t>(n) : 0, tail,
                                       tailN > 0 ? static_cast<std::size_t>(tailN) : 0);
    if (legacy == Legacy::None && n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        return DecodeJpeg(f.get(), show, out, full, ratio);
    }
    if (legacy == Legacy::None && n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0) {
        ColourTag colour;
        const Result r = DecodePng(f.get(), show, out, full, colour, ratio);
        if (r == Result::Ok) ToSrgb(out, TagSpace(colour));
        return r;
    }
    if (legacy == Legacy::None && n >= 2 && head[0] == 'B' && head[1] == 'M') {
        QImage img;
        if (const std::optional<Result> r = DecodePlainBmp(fd, opened.st_size, img)) {
            if (*r != Result::Ok) return *r;
            full = img.size();
            Reduce(img, show, ratio);
            out = std::move(img);
            return Result::Ok;
        }
    }
    // Read through the file already open: its name is used as the bytes it
    // is, whatever they mean in the locale's character set.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return Result::NoFile;
    unsigned char bmp[BmpV3AsV4::kHeaderEnd];
    std::unique_ptr<BmpV3AsV4> v3;
    if (legacy == Legacy::None && n >= 16 && head[0] == 'B' && head[1] == 'M' && head[14] == 56 && head[15] == 0 &&
        ::pread(fd, bmp, sizeof bmp, 0) == static_cast<ssize_t>(sizeof bmp) && bmp[16] == 0 && bmp[17] == 0) {
        v3 = std::make_unique<BmpV3AsV4>(&file, bmp);
    }
    QImageReader reader(v3 ? static_cast<QIODevice*>(v3.get()) : &file);
    if (v3) {
        reader.setFormat("bmp");
        reader.setAutoDetectImageFormat(false);
    }
    if (legacy != Legacy::None) {
        // Told apart here (Targa also by its name): read by our handler only.
        reader.setFormat(LegacyKey(legacy));
        reader.setAutoDetectImageFormat(false);
    }
    return ReadWithQt(reader, show, ratio, out, full);
}

}  // namespace imagelib
