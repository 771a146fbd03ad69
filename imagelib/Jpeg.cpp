// JPEG through libjpeg: decoded at the reduced scale that covers the size the
// picture is shown at (the library scales in the DCT, which is most of the
// saving), with its working memory and its number of scans bounded, and
// turned upright as its Exif orientation says.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <QColorSpace>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imagelib/Decode.h"

namespace imagelib {
namespace {

// The decoder's own error manager: an error ends the decode by a jump, and
// nothing is printed (warnings about corrupt data or a premature end are not
// the user's business: the picture shows what could be read).
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr, int) {}
void QuietOutput(j_common_ptr) {}

// Errors that say the picture needs more than the decoder may have: too
// large to show rather than damaged.
bool RefusedForSize(int code) {
    return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE || code == JERR_IMAGE_TOO_BIG ||
           code == JERR_WIDTH_OVERFLOW;
}

unsigned Get16(const unsigned char* p, bool big) { return big ? (p[0] << 8u) | p[1] : p[0] | (p[1] << 8u); }
std::uint32_t Get32(const unsigned char* p, bool big) {
    return big ? (static_cast<std::uint32_t>(Get16(p, true)) << 16u) | Get16(p + 2, true)
               : Get16(p, false) | (static_cast<std::uint32_t>(Get16(p + 2, false)) << 16u);
}

// Ends the decode of a file with more scans than any real picture has.
void Progress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor == 0) return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) cinfo->err->error_exit(cinfo);
}

// What lives across the jump: on the heap, reached through a pointer that is
// set before the jump point and never changed after it.
struct State {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    QImage image;
    std::vector<unsigned char> row;
    bool created = false;
    bool exifSeen = false;
    int orientation = 1;
    std::vector<unsigned char> exif;  // here, not on the stack: an error jumps past ReadApp1
    JOCTET* icc = nullptr;            // the embedded ICC profile, allocated by libjpeg with malloc
    unsigned int iccLength = 0;
    ~State() {
        if (created) jpeg_destroy_decompress(&cinfo);
        std::free(icc);
    }
};

// An APP1 marker: the first one that holds Exif data is read for its
// orientation (at most the marker's 64 KiB), every other one skipped.
boolean ReadApp1(j_decompress_ptr cinfo) {
    auto* s = static_cast<State*>(cinfo->client_data);
    jpeg_source_mgr* src = cinfo->src;
    auto next = [cinfo, src]() -> int {
        if (src->bytes_in_buffer == 0 && src->fill_input_buffer(cinfo) == FALSE) return -1;
        --src->bytes_in_buffer;
        return *src->next_input_byte++;
    };
    const int hi = next(), lo = next();
    if (hi < 0 || lo < 0) return FALSE;
    const long length = ((hi << 8) | lo) - 2;
    if (length <= 0) return TRUE;
    if (s->exifSeen || length < 6) {
        src->skip_input_data(cinfo, length);
        return TRUE;
    }
    std::vector<unsigned char>& data = s->exif;
    data.resize(static_cast<std::size_t>(length));
    for (auto& b : data) {
        const int c = next();
        if (c < 0) return FALSE;
        b = static_cast<unsigned char>(c);
    }
    if (std::memcmp(data.data(), "Exif\0\0", 6) == 0) {
        s->exifSeen = true;
        s->orientation = ExifOrientation(data.data() + 6, data.size() - 6);
    }
    return TRUE;
}

}  // namespace

int ExifOrientation(const unsigned char* d, std::size_t n) {
    // A TIFF header (byte order, 42, the first directory's offset), then
    // that directory: a count and 12-byte entries of tag, type, count, value.
    if (n < 8) return 1;
    const bool big = d[0] == 'M' && d[1] == 'M';
    if (!big && !(d[0] == 'I' && d[1] == 'I')) return 1;
    if (Get16(d + 2, big) != 42) return 1;
    const std::uint32_t ifd = Get32(d + 4, big);
    if (ifd < 8 || ifd > n - 2) return 1;
    const unsigned count = Get16(d + ifd, big);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = ifd + 2 + static_cast<std::size_t>(i) * 12;
        if (e + 12 > n) break;
        // Orientation: one SHORT, held in the first two bytes of the value.
        if (Get16(d + e, big) == 0x0112 && Get16(d + e + 2, big) == 3 && Get32(d + e + 4, big) == 1) {
            const unsigned o = Get16(d + e + 8, big);
            return o >= 1 && o <= 8 ? static_cast<int>(o) : 1;
        }
    }
    return 1;
}

Result DecodeJpeg(std::FILE* f, QSize show, QImage& out, QSize& full, int ratio) {
    const auto state = std::make_unique<State>();
    State* const s = state.get();
    s->cinfo.err = jpeg_std_error(&s->err.pub);
    s->err.pub.error_exit = ErrorExit;
    s->err.pub.emit_message = Quiet;
    s->err.pub.output_message = QuietOutput;
    if (setjmp(s->err.jump) != 0) return RefusedForSize(s->err.pub.msg_code) ? Result::TooLarge : Result::Format;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->cinfo.client_data = s;
    jpeg_set_marker_processor(&s->cinfo, JPEG_APP0 + 1, ReadApp1);
    // APP2 holds the ICC profile (in pieces of at most 64 KiB).
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 2, 0xFFFF);
    s->cinfo.mem->max_memory_to_use = kMaxJpegWorkBytes;
    s->progress.progress_monitor = Progress;
    s->cinfo.progress = &s->progress;
    jpeg_stdio_src(&s->cinfo, f);
    jpeg_read_header(&s->cinfo, TRUE);
    const QSize size(static_cast<int>(s->cinfo.image_width), static_cast<int>(s->cinfo.image_height));
    if (!SizeIsSane(size.width(), size.height())) return Result::TooLarge;
    // A profile that is damaged or incomplete is not read; the picture still is.
    if (jpeg_read_icc_profile(&s->cinfo, &s->icc, &s->iccLength) == FALSE) {
        std::free(s->icc);
        s->icc = nullptr;
        s->iccLength = 0;
    }

    // The kept size is the upright picture's; the stored picture is decoded
    // at the scale that covers it, then turned.
    const int orientation = s->orientation;
    const bool turned = orientation >= 5;
    const QSize upright = turned ? size.transposed() : size;
    const QSize kept = KeptSize(upright, show, ratio);
    const QSize keptStored = turned ? kept.transposed() : kept;
    s->cinfo.scale_num = 1;
    s->cinfo.scale_denom = static_cast<unsigned>(JpegScale(size, keptStored));
    const bool cmyk = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
    // Four bytes a pixel, blue first: the layout of an RGB32 picture here.
    s->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    s->cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&s->cinfo);
    const int w = static_cast<int>(s->cinfo.output_width), h = static_cast<int>(s->cinfo.output_height);
    s->image = QImage(w, h, QImage::Format_RGB32);
    if (s->image.isNull()) return Result::TooLarge;
    if (cmyk) s->row.resize(static_cast<std::size_t>(w) * 4);
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        const int y = static_cast<int>(s->cinfo.output_scanline);
        JSAMPROW row = cmyk ? s->row.data() : s->image.scanLine(y);
        if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1) break;
        if (cmyk) {
            // Each byte is 255 - ink, as Adobe writes CMYK. A file without
            // Adobe's marker is read the same way: the writers that leave the
            // marker out store inverted values too, and every other reader
            // shows them so.
            auto* px = reinterpret_cast<QRgb*>(s->image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = s->row.data() + 4 * x;
                const int c = p[0], m = p[1], yy = p[2], k = p[3];
                px[x] = qRgb(c * k / 255, m * k / 255, yy * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&s->cinfo);
    QImage img = std::move(s->image);
    if (img.size() != keptStored) img = img.scaled(keptStored, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img = Oriented(img, orientation);
    if (img.isNull()) return Result::TooLarge;
    // The embedded profile's colours to sRGB, at the size kept. (A CMYK
    // profile is not one Qt converts from: such a picture is shown as read.)
    if (s->icc != nullptr && !cmyk) {
        ColourTag tag;
        tag.icc = QByteArray(reinterpret_cast<const char*>(s->icc), static_cast<qsizetype>(s->iccLength));
        ToSrgb(img, TagSpace(tag));
    }
    full = upright;
    out = std::move(img);
    return Result::Ok;
}

}  // namespace imagelib
