#include "imagelib/Decode.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <memory>
#include <mutex>

namespace imagelib {

Reader::Reader(std::FILE* f) : f_(f) {
    struct stat st {};
    if (::fstat(::fileno(f), &st) == 0) size_ = st.st_size;
}

bool Reader::fill() {
    if (std::fseek(f_, static_cast<long>(pos_), SEEK_SET) != 0) return false;
    have_ = std::fread(buf_, 1, chunk_, f_);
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

QSize KeptSize(QSize full, QSize show) {
    if (!show.isValid() || show.isEmpty()) return full;
    const QSize fitted = full.scaled(show, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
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

namespace {

// Keeps only a copy at the size the picture is shown at most.
void Reduce(QImage& img, QSize show) {
    const QSize kept = KeptSize(img.size(), show);
    if (kept != img.size()) img = img.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

namespace {

Q_LOGGING_CATEGORY(lcDecode, "korval.decode", QtWarningMsg)

// Some decoder libraries write their complaints about a damaged file straight
// to standard error. While a picture is decoded they go to a memory file and
// from there to the program's message handling, as debug messages of
// korval.decode (off unless QT_LOGGING_RULES turns them on).
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        memfd_ = ::memfd_create("korval-decode-messages", MFD_CLOEXEC);
        saved_ = memfd_ >= 0 ? ::dup(2) : -1;
        if (saved_ >= 0) ::dup2(memfd_, 2);
    }
    ~StderrCapture() {
        if (saved_ < 0) {
            if (memfd_ >= 0) ::close(memfd_);
            return;
        }
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        char text[4096];
        const ssize_t n = ::pread(memfd_, text, sizeof text, 0);
        ::close(memfd_);
        if (n <= 0) return;
        for (const QByteArray& line : QByteArray(text, static_cast<int>(n)).split('\n')) {
            if (!line.isEmpty()) qCDebug(lcDecode) << line.constData();
        }
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

private:
    int memfd_ = -1;
    int saved_ = -1;
};

Result DecodeUnquiet(const char* path, QSize show, QImage& out, QSize& full);

}  // namespace

Result DecodeFile(const char* path, QSize show, QImage& out, QSize& full) {
    const StderrCapture capture;
    return DecodeUnquiet(path, show, out, full);
}

namespace {

Result DecodeUnquiet(const char* path, QSize show, QImage& out, QSize& full) {
    struct stat st {};
    if (path == nullptr || *path == '\0' || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return Result::NoFile;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
    if (!f) return Result::NoFile;
    // A file replaced by something else between the two looks is not read.
    struct stat opened {};
    if (::fstat(::fileno(f.get()), &opened) != 0 || !S_ISREG(opened.st_mode)) return Result::NoFile;

    Reader reader(f.get());
    unsigned char head[16] = {0}, tail[18] = {0};
    const std::size_t n = reader.read(head, sizeof head);
    std::size_t tailN = 0;
    if (reader.size() >= static_cast<std::int64_t>(sizeof tail) && reader.seek(reader.size() - 18)) {
        tailN = reader.read(tail, sizeof tail);
    }
    reader.seek(0);

    if (const Legacy legacy = LegacyFormat(path, head, n, tail, tailN); legacy != Legacy::None) {
        const Result r = DecodeLegacy(legacy, reader, out);
        if (r != Result::Ok) return r;
        full = out.size();
        Reduce(out, show);
        return Result::Ok;
    }
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        std::rewind(f.get());
        return DecodeJpeg(f.get(), show, out, full);
    }

    static std::once_flag limit;
    std::call_once(limit, [] { QImageReader::setAllocationLimit(static_cast<int>(kMaxPixels * 4 / (1024 * 1024))); });
    // Read through the file already open: its name is used as the bytes it
    // is, whatever they mean in the locale's character set.
    QFile file;
    if (::lseek(::fileno(f.get()), 0, SEEK_SET) != 0 ||
        !file.open(::fileno(f.get()), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return Result::NoFile;
    }
    // A damaged file's decoder complaints are not for the user: the picture
    // shows what could be read, or not at all.
    struct Quiet {
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        ~Quiet() { qInstallMessageHandler(previous); }
    } quiet;
    QImageReader reader2(&file);
    reader2.setAutoTransform(false);
    if (!reader2.canRead()) return Result::Format;
    const QSize size = reader2.size();
    if (size.isValid() && !SizeIsSane(size.width(), size.height())) return Result::TooLarge;
    // Qt's readers reduce as they read, which is quicker than reading whole
    // and reducing after.
    if (size.isValid() && KeptSize(size, show) != size) reader2.setScaledSize(KeptSize(size, show));
    QImage img;
    if (!reader2.read(&img) || img.isNull()) return Result::Format;
    if (!SizeIsSane(img.width(), img.height())) return Result::TooLarge;
    full = size.isValid() ? size : img.size();
    OnWhiteInPlace(img);
    if (img.isNull()) return Result::TooLarge;
    Reduce(img, show);
    out = std::move(img);
    return Result::Ok;
}

}  // namespace

}  // namespace imagelib
