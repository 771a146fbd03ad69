// JPEG through libjpeg: decoded at the reduced scale that covers the size the
// picture is shown at (the library scales in the DCT, which is most of the
// saving), with its working memory and its number of scans bounded.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <memory>
#include <vector>

#include "imagelib/Decode.h"

namespace imagelib {
namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
// Warnings (corrupt data, a premature end) are not the user's business: the
// picture shows what could be read.
void Quiet(j_common_ptr, int) {}
void QuietOutput(j_common_ptr) {}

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
    ~State() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

}  // namespace

Result DecodeJpeg(std::FILE* f, QSize show, QImage& out, QSize& full) {
    const auto state = std::make_unique<State>();
    State* const s = state.get();
    s->cinfo.err = jpeg_std_error(&s->err.pub);
    s->err.pub.error_exit = ErrorExit;
    s->err.pub.emit_message = Quiet;
    s->err.pub.output_message = QuietOutput;
    if (setjmp(s->err.jump) != 0) return Result::Format;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->cinfo.mem->max_memory_to_use = kMaxJpegWorkBytes;
    s->progress.progress_monitor = Progress;
    s->cinfo.progress = &s->progress;
    jpeg_stdio_src(&s->cinfo, f);
    jpeg_read_header(&s->cinfo, TRUE);
    const QSize size(static_cast<int>(s->cinfo.image_width), static_cast<int>(s->cinfo.image_height));
    if (!SizeIsSane(size.width(), size.height())) return Result::TooLarge;

    const QSize kept = KeptSize(size, show);
    s->cinfo.scale_num = 1;
    s->cinfo.scale_denom = static_cast<unsigned>(JpegScale(size, kept));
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
            // Adobe writes CMYK inverted: each byte is already 255 - ink.
            const bool inverted = s->cinfo.saw_Adobe_marker != 0;
            auto* px = reinterpret_cast<QRgb*>(s->image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = s->row.data() + 4 * x;
                int c = p[0], m = p[1], yy = p[2], k = p[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                px[x] = qRgb(c * k / 255, m * k / 255, yy * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&s->cinfo);
    full = size;
    out = std::move(s->image);
    if (out.size() != kept) out = out.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return Result::Ok;
}

}  // namespace imagelib
