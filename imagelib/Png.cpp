// PNG through libpng: read once, row by row, 16-bit samples rounded to 8
// (a transparent colour compared at the file's own depth first), reduced as it
// is read where the picture is larger than it will be kept, and what arrived
// of a file cut short shown over white. libpng's errors end the decode by a
// jump; its warnings and errors are never printed.
#include <png.h>
#include <zlib.h>

#include <QImageReader>
#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/Decode.h"

namespace imagelib {
namespace {

// An ICC profile larger than this is not read (real ones are a few KiB; a
// printer's may be a few hundred).
constexpr std::size_t kMaxIccBytes = 4u << 20;

// What lives across the jump: on the heap, reached through a pointer set
// before the jump point and never changed after it. Nothing with a destructor
// is made in the function that sets the jump point.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    QSize show;
    int ratio = 1;

    int width = 0, height = 0;
    bool alpha = false;       // the rows carry alpha (an alpha channel or a transparent colour)
    bool interlaced = false;
    Result refused = Result::Format;  // what a jump before the first row means
    bool reading = false;     // rows are being read: a jump keeps what arrived
    bool ended = false;       // IEND read
    int rowsDone = 0;         // rows of the file read (of the first pass, interlaced)
    std::vector<unsigned char> buffer = std::vector<unsigned char>(1 << 16);

    // Reduced as it is read: every `step` x `step` block of the file is one
    // pixel of `image`, summed in `sums` until its rows are all read.
    int step = 1;
    std::vector<unsigned char> row;
    std::vector<std::uint32_t> sums;
    int sumRows = 0;

    QImage image;
    ColourTag colour;

    ~PngState() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The zlib stream of an iCCP chunk, inflated; empty when it is damaged or
// larger than a profile may be.
QByteArray Inflate(const unsigned char* data, std::size_t n) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    QByteArray out;
    unsigned char buf[16384];
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(n);
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) break;
        out.append(reinterpret_cast<const char*>(buf), static_cast<qsizetype>(sizeof buf - z.avail_out));
        if (static_cast<std::size_t>(out.size()) > kMaxIccBytes) {
            r = Z_DATA_ERROR;
            break;
        }
        if (z.avail_in == 0 && r == Z_OK && z.avail_out != 0) break;  // cut short
    }
    inflateEnd(&z);
    return r == Z_STREAM_END ? out : QByteArray();
}

// The colour chunks are read here wherever they stand before the pixels
// (libpng drops a gAMA after PLTE as out of place; browsers honour it).
// Every other chunk given here is dropped. An empty chunk comes with no data
// pointer at all.
int ReadChunk(png_structp png, png_unknown_chunkp chunk) {
    auto* s = static_cast<PngState*>(png_get_user_chunk_ptr(png));
    const unsigned char* d = chunk->data;
    const std::size_t n = chunk->size;
    const char* name = reinterpret_cast<const char*>(chunk->name);
    ColourTag& c = s->colour;
    if (std::memcmp(name, "gAMA", 4) == 0 && n == 4 && c.gamma == 0) {
        c.gamma = Be32(d) / 100000.0;
    } else if (std::memcmp(name, "cHRM", 4) == 0 && n == 32 && !c.chromaticities) {
        double* points[] = {c.white, c.red, c.green, c.blue};
        for (int i = 0; i < 8; ++i) points[i / 2][i % 2] = Be32(d + 4 * i) / 100000.0;
        c.chromaticities = true;
    } else if (std::memcmp(name, "sRGB", 4) == 0 && n == 1) {
        c.srgb = true;
    } else if (std::memcmp(name, "iCCP", 4) == 0 && n > 0 && c.icc.isEmpty()) {
        // A name of 1 to 79 bytes, its end, the method (0: zlib), the profile.
        const auto* end = static_cast<const unsigned char*>(std::memchr(d, 0, std::min<std::size_t>(n, 80)));
        if (end != nullptr && end > d && end + 2 <= d + n && end[1] == 0) {
            c.icc = Inflate(end + 2, static_cast<std::size_t>(d + n - (end + 2)));
        }
    }
    return 1;
}

// A row of four bytes a pixel (the layout of QImage's 32-bit formats), put on
// white in place when it carries alpha.
void RowOnWhite(unsigned char* p, int w) {
    auto* px = reinterpret_cast<QRgb*>(p);
    for (int x = 0; x < w; ++x) {
        const QRgb c = px[x];
        const int a = qAlpha(c);
        if (a == 255) continue;
        const int white = 255 - a;
        auto mix = [a, white](int v) { return (v * a + 255 * white + 127) / 255; };
        px[x] = qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
    }
}

// The block row summed so far, written as a row of the reduced picture.
void FlushSums(PngState* s) {
    if (s->sumRows == 0) return;
    const int y = (s->rowsDone - 1) / s->step;
    auto* out = reinterpret_cast<QRgb*>(s->image.scanLine(y));
    const int w = s->image.width();
    for (int x = 0; x < w; ++x) {
        const int cols = std::min(s->step, s->width - x * s->step);
        const std::uint32_t n = static_cast<std::uint32_t>(cols * s->sumRows);
        const std::uint32_t* sum = s->sums.data() + 3 * static_cast<std::size_t>(x);
        out[x] = qRgb(static_cast<int>((sum[0] + n / 2) / n), static_cast<int>((sum[1] + n / 2) / n),
                      static_cast<int>((sum[2] + n / 2) / n));
    }
    std::fill(s->sums.begin(), s->sums.end(), 0u);
    s->sumRows = 0;
}

// A row read into s->row, added to its block.
void SumRow(PngState* s) {
    if (s->alpha) RowOnWhite(s->row.data(), s->width);
    const auto* px = reinterpret_cast<const QRgb*>(s->row.data());
    std::uint32_t* sum = s->sums.data();
    const int step = s->step;
    for (int x = 0; x < s->width; ++x) {
        std::uint32_t* b = sum + 3 * static_cast<std::size_t>(x / step);
        b[0] += static_cast<std::uint32_t>(qRed(px[x]));
        b[1] += static_cast<std::uint32_t>(qGreen(px[x]));
        b[2] += static_cast<std::uint32_t>(qBlue(px[x]));
    }
    ++s->rowsDone;
    if (++s->sumRows == step || s->rowsDone == s->height) FlushSums(s);
}

// Once libpng has read the chunks before the pixels: the picture's size
// judged, libpng told what rows to make, the picture allocated. Holds nothing
// with a destructor across libpng's calls: a refusal jumps out through libpng.
void PngInfo(png_structp png, png_infop info) {
    auto* s = static_cast<PngState*>(png_get_progressive_ptr(png));
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    s->refused = Result::TooLarge;
    if (!SizeIsSane(w, h)) png_error(png, "too large");
    // The memory a picture of the file's own depth would take stays bounded
    // as it was: 16 bits a channel in colour count twice.
    const std::int64_t limit = static_cast<std::int64_t>(QImageReader::allocationLimit()) * 1024 * 1024;
    const std::int64_t bytes = static_cast<std::int64_t>(w) * h * (depth == 16 && (type & PNG_COLOR_MASK_COLOR) ? 8 : 4);
    if (limit > 0 && bytes > limit) png_error(png, "too large");
    s->refused = Result::Format;
    s->width = static_cast<int>(w);
    s->height = static_cast<int>(h);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    s->alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    s->interlaced = interlace != PNG_INTERLACE_NONE;

    // Every kind of PNG to four bytes a pixel, as QImage lays out RGB32 and
    // ARGB32: a palette and small greys widened, a transparent colour made
    // alpha (compared at 16 bits where the file has them), 16 bits rounded.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        png_set_bgr(png);
        if (!s->alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        if (s->alpha) png_set_swap_alpha(png);
        else png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) png_error(png, "unexpected row size");

    const QSize kept = KeptSize(QSize(s->width, s->height), s->show, s->ratio);
    // Reduced as it is read: whole blocks of the file, no larger than the
    // kept picture needs, summed into one pixel each (interlaced files arrive
    // in passes over the whole picture and are read whole).
    s->step = s->interlaced ? 1 : std::max(1, std::min(s->width / kept.width(), s->height / kept.height()));
    s->refused = Result::TooLarge;
    if (s->step > 1) {
        const int rw = (s->width + s->step - 1) / s->step, rh = (s->height + s->step - 1) / s->step;
        s->image = QImage(rw, rh, QImage::Format_RGB32);
        if (s->image.isNull()) png_error(png, "out of memory");
        s->image.fill(0xFFFFFFFFu);
        s->row.resize(static_cast<std::size_t>(w) * 4);
        s->sums.assign(3 * static_cast<std::size_t>(rw), 0u);
    } else {
        s->image = QImage(s->width, s->height, s->alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (s->image.isNull()) png_error(png, "out of memory");
        // What never arrives stays white: rows of a file cut short, pixels
        // of the passes an interlaced one did not reach.
        s->image.fill(0xFFFFFFFFu);
    }
    s->refused = Result::Format;
    s->reading = true;
}

// A row of the file as libpng made it (or, interlaced, a pass's pixels of it).
void PngRow(png_structp png, png_bytep row, png_uint_32 y, int pass) {
    auto* s = static_cast<PngState*>(png_get_progressive_ptr(png));
    if (row == nullptr || static_cast<int>(y) >= s->height) return;
    if (s->step > 1) {
        std::memcpy(s->row.data(), row, s->row.size());
        SumRow(s);
        return;
    }
    png_progressive_combine_row(png, s->image.scanLine(static_cast<int>(y)), row);
    if (pass == 0 || !s->interlaced) s->rowsDone = std::max(s->rowsDone, static_cast<int>(y) + 1);
}

void PngEnd(png_structp png, png_infop) { static_cast<PngState*>(png_get_progressive_ptr(png))->ended = true; }

// Reads the file into libpng as it comes. Holds nothing with a destructor: a
// libpng error jumps back here.
Result ReadPng(PngState* s) {
    if (setjmp(png_jmpbuf(s->png)) != 0) {
        if (!s->reading) return s->refused;
        // Damaged in its pixels: what arrived shows.
        if (s->step > 1) FlushSums(s);
        return Result::Ok;
    }
    // Sides are judged in PngInfo, against the picture library's own bounds.
    png_set_user_limits(s->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kColourChunks[] = "gAMA\0cHRM\0sRGB\0iCCP";
    png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_ALWAYS, kColourChunks, 4);
    png_set_read_user_chunk_fn(s->png, s, ReadChunk);
    png_set_progressive_read_fn(s->png, s, PngInfo, PngRow, PngEnd);
    while (!s->ended) {
        const std::size_t n = std::fread(s->buffer.data(), 1, s->buffer.size(), s->file);
        if (n == 0) break;  // cut short: what arrived shows
        png_process_data(s->png, s->info, s->buffer.data(), n);
    }
    if (s->reading && s->step > 1) FlushSums(s);
    return s->reading ? Result::Ok : Result::Format;
}

}  // namespace

Result DecodePng(std::FILE* f, QSize show, QImage& out, QSize& full, ColourTag& colour, int ratio) {
    const auto state = std::make_unique<PngState>();
    PngState* const s = state.get();
    s->file = f;
    s->show = show;
    s->ratio = ratio;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, PngError, PngWarning);
    if (s->png == nullptr) return Result::TooLarge;
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr) return Result::TooLarge;
    const Result r = ReadPng(s);
    if (r != Result::Ok) return r;
    if (s->rowsDone == 0) return Result::Format;  // not one row arrived
    QImage img = std::move(s->image);
    if (img.hasAlphaChannel()) OnWhiteInPlace(img);
    if (img.isNull()) return Result::TooLarge;
    full = QSize(s->width, s->height);
    const QSize kept = KeptSize(full, show, ratio);
    if (img.size() != kept) img = img.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    colour = std::move(s->colour);
    out = std::move(img);
    return Result::Ok;
}

}  // namespace imagelib
