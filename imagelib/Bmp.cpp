// The common kind of BMP read in one pass: Qt's reader takes a file a few
// bytes at a time and a pixel at a time, three times slower than the file
// can be turned into a picture.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imagelib/Decode.h"

namespace imagelib {

namespace {

constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;
// Rows are read a block at a time, the block no larger than this.
constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

std::optional<Result> DecodePlainBmp(int fd, std::int64_t fileSize, QImage& out) {
    unsigned char h[kFileHeader + kInfoHeader];
    if (::pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return std::nullopt;
    // Windows' 40-byte header, one plane, 24 bits a pixel, not compressed,
    // the pixels where the file header says, after the headers.
    if (h[0] != 'B' || h[1] != 'M' || Le32(h + 14) != kInfoHeader || Le16(h + 26) != 1 || Le16(h + 28) != 24 ||
        Le32(h + 30) != 0) {
        return std::nullopt;
    }
    const std::int64_t offset = Le32(h + 10);
    const std::int64_t width = static_cast<std::int32_t>(Le32(h + 18));
    const std::int64_t stored = static_cast<std::int32_t>(Le32(h + 22));  // negative: top row first
    if (offset < static_cast<std::int64_t>(sizeof h) || width <= 0 || stored == 0) return std::nullopt;
    const std::int64_t height = stored < 0 ? -stored : stored;
    if (!SizeIsSane(width, height)) return Result::TooLarge;
    const std::int64_t rowBytes = (width * 3 + 3) / 4 * 4;
    // A file cut short shows the rows it holds whole; the rest is white.
    const std::int64_t whole = std::min(height, (fileSize - offset) / rowBytes);
    if (whole <= 0) return std::nullopt;

    QImage img(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (img.isNull()) return Result::TooLarge;
    if (whole < height) img.fill(Qt::white);
    const std::int64_t rowsABlock = std::max<std::int64_t>(1, static_cast<std::int64_t>(kBlockBytes) / rowBytes);
    std::vector<unsigned char> block(static_cast<std::size_t>(rowsABlock * rowBytes));
    for (std::int64_t first = 0; first < whole; first += rowsABlock) {
        const std::int64_t rows = std::min(rowsABlock, whole - first);
        const auto bytes = static_cast<std::size_t>(rows * rowBytes);
        if (::pread(fd, block.data(), bytes, static_cast<off_t>(offset + first * rowBytes)) != static_cast<ssize_t>(bytes)) {
            return std::nullopt;  // changed under us: Qt's reader reads what is there now
        }
        for (std::int64_t k = 0; k < rows; ++k) {
            const std::int64_t fileRow = first + k;
            const int y = static_cast<int>(stored < 0 ? fileRow : height - 1 - fileRow);
            const unsigned char* s = block.data() + k * rowBytes;
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (std::int64_t x = 0; x < width; ++x, s += 3) {
                line[x] = 0xFF000000u | (static_cast<QRgb>(s[2]) << 16) | (static_cast<QRgb>(s[1]) << 8) | s[0];
            }
        }
    }
    out = std::move(img);
    return Result::Ok;
}

}  // namespace imagelib
