// A PCX file (version 5) written from its published layout: the 128-byte
// header, each line's colour planes padded to an even length, run-length
// encoded or not, and the 256-colour palette after the pixels when asked for.
// The picture corpus writes every variant with it, the sample pictures their
// 24-bit ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pcx {

using Bytes = std::vector<std::uint8_t>;

inline void Le16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

struct PcxLayout {
    int bpp, planes;
    int pad = 0;         // bytes beyond the even line length
    bool rle = true;
    bool trailer = false;
};

// The file of a w x h picture: planesOfRow(planes, y) fills row y's planes
// (each padded here). Colour has r, g and b; a palette entry not given is
// Colour{} (black).
template <class Colour>
Bytes Encode(const PcxLayout& s, int w, int h, const std::vector<Colour>& headerPalette,
             const std::function<void(std::vector<Bytes>&, int)>& planesOfRow, const std::vector<Colour>& trailer = {}) {
    const int minLine = (w * s.bpp + 7) / 8;
    const int bytesPerLine = minLine + minLine % 2 + s.pad;
    Bytes f = {0x0A, 5, static_cast<std::uint8_t>(s.rle ? 1 : 0), static_cast<std::uint8_t>(s.bpp)};
    Le16(f, 0);
    Le16(f, 0);
    Le16(f, static_cast<unsigned>(w - 1));
    Le16(f, static_cast<unsigned>(h - 1));
    Le16(f, 72);
    Le16(f, 72);
    for (int i = 0; i < 16; ++i) {
        const Colour c = i < static_cast<int>(headerPalette.size()) ? headerPalette[static_cast<std::size_t>(i)] : Colour{};
        f.push_back(static_cast<std::uint8_t>(c.r));
        f.push_back(static_cast<std::uint8_t>(c.g));
        f.push_back(static_cast<std::uint8_t>(c.b));
    }
    f.push_back(0);
    f.push_back(static_cast<std::uint8_t>(s.planes));
    Le16(f, static_cast<unsigned>(bytesPerLine));
    Le16(f, 1);
    f.resize(128, 0);
    for (int y = 0; y < h; ++y) {
        std::vector<Bytes> planes(static_cast<std::size_t>(s.planes));
        planesOfRow(planes, y);
        Bytes line;
        for (Bytes& plane : planes) {
            plane.resize(static_cast<std::size_t>(bytesPerLine), 0);
            line.insert(line.end(), plane.begin(), plane.end());
        }
        if (!s.rle) {
            f.insert(f.end(), line.begin(), line.end());
            continue;
        }
        // A line at a time: a byte of 0xC0 and more is always a run, of 1 if need be.
        std::size_t i = 0;
        while (i < line.size()) {
            std::size_t n = 1;
            while (i + n < line.size() && n < 63 && line[i + n] == line[i]) ++n;
            if (n > 1 || line[i] >= 0xC0) f.push_back(static_cast<std::uint8_t>(0xC0 | n));
            f.push_back(line[i]);
            i += n;
        }
    }
    if (s.trailer) {
        f.push_back(0x0C);
        for (int i = 0; i < 256; ++i) {
            const Colour c = i < static_cast<int>(trailer.size()) ? trailer[static_cast<std::size_t>(i)] : Colour{};
            f.push_back(static_cast<std::uint8_t>(c.r));
            f.push_back(static_cast<std::uint8_t>(c.g));
            f.push_back(static_cast<std::uint8_t>(c.b));
        }
    }
    return f;
}

}  // namespace pcx
