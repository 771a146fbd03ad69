// PCX, DCX, Targa, Sun raster and SGI: legacy formats read row by row into the
// picture, so that memory is the picture and time is bounded by the file.
#include <strings.h>

#include <QImageIOHandler>
#include <cstring>
#include <vector>

#include "imagelib/Decode.h"

namespace imagelib {
namespace {

// Compares without regard to case, so ".TGA" matches too. The size test is strict: a name that is
// nothing but the suffix does not count, and the subtraction below cannot wrap.
bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() > n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// A white picture of w x h, with an alpha channel or without; none when
// Qt's allocation limit or memory refuses it.
bool Allocate(QImage& out, int w, int h, bool alpha = false) {
    if (!QImageIOHandler::allocateImage(QSize(w, h), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, &out)) {
        return false;
    }
    // The decoders return Ok when the data ends early, so the rows they never reached must already
    // hold something: opaque white.
    out.fill(Qt::white);
    return true;
}

// A sample of `bits` bits widened to 8, rounded to the nearest.
int Widen(unsigned v, int bits) {
    // Worked through for five bits: max is 31, and v = 16 gives (4080 + 15) / 31 = 132. With 16
    // bits the largest sum is 65535 * 255 + 32767, which still fits 32 bits.
    const unsigned max = (1u << bits) - 1;
    return static_cast<int>((v * 255 + max / 2) / max);
}

// ---- PCX -------------------------------------------------------------------

struct PcxHeader {
    unsigned char raw[128];
    int w = 0, h = 0, bpp = 0, planes = 0, bytesPerLine = 0;
    bool rle = false;
};

// Reads from where the reader stands and leaves it at the first data byte, which DecodePcx counts
// on. It checks the first byte only; the sizes and depths are left to the caller.
bool ReadPcxHeader(Reader& r, PcxHeader& p) {
    if (r.read(p.raw, 128) != 128 || p.raw[0] != 0x0A) return false;
    p.bpp = p.raw[3];
    p.planes = p.raw[65];
    p.bytesPerLine = static_cast<int>(Le16(p.raw + 66));
    // The header gives the first and last column, both included: 0 and 639 make 640. Corners in
    // the wrong order give zero or less, which DecodePcx refuses.
    p.w = static_cast<int>(Le16(p.raw + 8)) - static_cast<int>(Le16(p.raw + 4)) + 1;
    p.h = static_cast<int>(Le16(p.raw + 10)) - static_cast<int>(Le16(p.raw + 6)) + 1;
    p.rle = p.raw[2] == 1;
    return true;
}

// Decodes the page that begins at the reader's position and stops before end. For a plain PCX that
// is the whole file; for a DCX it is one page, so all offsets are taken from start and end and not
// from the file's own bounds.
Result DecodePcx(Reader& r, std::int64_t end, QImage& out) {
    const std::int64_t start = r.tell();
    PcxHeader p;
    if (!ReadPcxHeader(r, p)) return Result::Format;
    const unsigned char* h = p.raw;
    const int bpp = p.bpp, planes = p.planes, bytesPerLine = p.bytesPerLine, w = p.w, ht = p.h;
    const bool rle = p.rle;
    // One plane holds palette indices of 1 to 8 bits; two to four planes of one bit each give one
    // bit of an index; three or four planes of 8 bits are colours. The row loop below has a branch
    // for these layouts only.
    const bool known = (planes == 1 && (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8)) ||
                       (planes >= 2 && planes <= 4 && bpp == 1) || ((planes == 3 || planes == 4) && bpp == 8);
    if (!known || w <= 0 || ht <= 0) return Result::Format;
    if (!SizeIsSane(w, ht)) return Result::TooLarge;
    // A line holds at least the picture's width; writers may pad it further.
    const int minLine = (w * bpp + 7) / 8;
    // bytesPerLine is the length of one plane's line. The row loop reads up to x = w - 1 in each
    // plane, so a shorter line would take it past the plane: 10 pixels of one bit need (10 + 7) /
    // 8 = 2 bytes.
    if (bytesPerLine < minLine) return Result::Format;
    // Every encoded byte pair stands for at most 63 bytes.
    const std::int64_t rowBytes = static_cast<std::int64_t>(bytesPerLine) * planes;
    const std::int64_t data = end - start - 128;
    // Refuses a header that promises more than its data could ever give, before the picture is
    // allocated. 640 x 480 at 8 bits is 307200 bytes, so run-length data must be at least 9751
    // bytes long. The allowance of 63 covers the rounding and a last run cut short.
    if (data <= 0 || (rle ? data * 63 / 2 : data) < rowBytes * ht - (rle ? 63 : 0)) return Result::Format;

    // The palette: 256 colours after the data (version 5), else the header's 16.
    QRgb palette[256];
    // The palette is filled in layers, each replacing what it covers: greys, then the header's 16
    // colours, then plain black and white for one-bit pictures, then the 256 colours at the end if
    // they are there. Every index a pixel can hold therefore has a colour.
    for (int i = 0; i < 256; ++i) palette[i] = qRgb(i, i, i);
    for (int i = 0; i < 16; ++i) palette[i] = qRgb(h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]);
    if (planes == 1 && bpp == 1) {
        palette[0] = qRgb(0, 0, 0);
        palette[1] = qRgb(255, 255, 255);
    }
    // 769 is a marker byte and 256 colours of three bytes. The length test keeps this block from
    // reaching back into the header.
    if (planes == 1 && bpp == 8 && end - start >= 128 + 769) {
        unsigned char pal[769];
        const std::int64_t data0 = r.tell();
        if (r.seek(end - 769) && r.read(pal, 769) == 769 && pal[0] == 0x0C) {
            for (int i = 0; i < 256; ++i) palette[i] = qRgb(pal[1 + 3 * i], pal[2 + 3 * i], pal[3 + 3 * i]);
        }
        // Looking for the palette moved the reader to the end of the page; the pixel data starts
        // back here.
        r.seek(data0);
    }

    if (!Allocate(out, w, ht)) return Result::TooLarge;
    std::vector<unsigned char> line(static_cast<std::size_t>(rowBytes));
    // Kept outside the row loop because a run may cross the end of a line: with two bytes left in
    // a row, a run of five puts its last three into the next one.
    int runLeft = 0, runValue = 0;
    for (int y = 0; y < ht; ++y) {
        for (std::int64_t i = 0; i < rowBytes; ++i) {
            if (runLeft == 0) {
                // In a DCX the next page may follow directly, so the end of the file alone would
                // not stop the reading in time.
                if (r.tell() >= end) return Result::Ok;  // what there is shows
                int c = r.byte();
                if (c < 0) return Result::Ok;
                // The two top bits mark a run and the low six its length: 0xC5 0x07 is five bytes
                // of 7. A value of 0xC0 or more therefore has to be written as a run of one.
                // Without run-length coding each byte goes the other way, as a run of one.
                if (rle && (c & 0xC0) == 0xC0) {
                    runLeft = c & 0x3F;
                    c = r.byte();
                    if (c < 0) return Result::Ok;
                } else {
                    runLeft = 1;
                }
                runValue = c;
            }
            if (runLeft > 0) {
                line[static_cast<std::size_t>(i)] = static_cast<unsigned char>(runValue);
                --runLeft;
            } else {
                // Steps back so that the loop's increment returns to the same byte; i is signed
                // because this can make it -1. Each empty run still uses up two bytes of the file,
                // so a series of them ends with the data.
                --i;  // a run of length 0 stands for nothing
            }
        }
        auto* px = reinterpret_cast<QRgb*>(out.scanLine(y));
        const unsigned char* l = line.data();
        for (int x = 0; x < w; ++x) {
            if (bpp == 8 && planes >= 3) {
                // The planes of a row lie one after another in the line, bytesPerLine apart,
                // padding included. A fourth plane is read but not shown.
                px[x] = qRgb(l[x], l[bytesPerLine + x], l[2 * bytesPerLine + x]);
            } else if (bpp == 8) {
                px[x] = palette[l[x]];
            } else if (planes == 1) {
                const int perByte = 8 / bpp;
                // The leftmost pixel is in the top bits. With two bits a pixel, x = 5 is the
                // second pixel of byte 1: the shift is 8 - 2 * 2 = 4.
                const int shift = 8 - bpp * (x % perByte + 1);
                px[x] = palette[(l[x / perByte] >> shift) & ((1 << bpp) - 1)];
            } else {
                int index = 0;
                // Plane q supplies bit q of the index, so the first plane is the lowest bit: bits
                // 1, 0, 1 from three planes make index 5.
                for (int q = 0; q < planes; ++q) index |= ((l[q * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << q;
                px[x] = palette[index];
            }
        }
    }
    return Result::Ok;
}

// A DCX holds up to 1023 PCX pages; only the first is read, from its offset
// to the next page's (or the end). The page table may point anywhere.
bool DcxFirstPage(Reader& r, std::int64_t& first, std::int64_t& end) {
    unsigned char b[8];
    if (!r.seek(0) || r.read(b, 8) != 8 || Le32(b) != 0x3ADE68B1u) return false;
    first = Le32(b + 4);
    // The first 8 bytes are the signature and this very entry, so a page cannot begin inside them.
    if (first < 8 || first >= r.size()) return false;
    end = r.size();
    unsigned char n[4];
    // The second table entry follows directly. An entry of zero, one that points backwards or one
    // past the end fails these tests, and the page then runs to the end of the file.
    if (r.read(n, 4) == 4 && Le32(n) > first && Le32(n) < end) end = Le32(n);
    return r.seek(first);
}

// ---- Targa -----------------------------------------------------------------

Result DecodeTga(Reader& r, QImage& out) {
    unsigned char h[18];
    if (r.read(h, 18) != 18) return Result::Format;
    const int idLength = h[0], mapType = h[1], type = h[2];
    const int mapFirst = static_cast<int>(Le16(h + 3)), mapLength = static_cast<int>(Le16(h + 5)), mapBits = h[7];
    const int w = static_cast<int>(Le16(h + 12)), ht = static_cast<int>(Le16(h + 14));
    const int depth = h[16], descriptor = h[17];
    // The run-length types are the plain ones plus 8, so the low three bits give the kind for
    // both: 10 & 7 is 2, true colour.
    const bool rle = type >= 9;
    const int kind = type & 7;  // 1 colour-mapped, 2 true colour, 3 grey
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return Result::Format;
    if (mapType > 1 || (kind == 1 && (mapType != 1 || (depth != 8 && depth != 16)))) return Result::Format;
    if (kind == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return Result::Format;
    if (kind == 3 && depth != 8 && depth != 16) return Result::Format;
    if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return Result::Format;
    if (w == 0 || ht == 0) return Result::Format;
    if (!SizeIsSane(w, ht)) return Result::TooLarge;
    const int bytes = (depth + 7) / 8;
    // Without a colour map this is 0, so a map length left in the header does not move the start
    // of the pixel data.
    const int mapBytes = mapType == 1 ? (mapBits + 7) / 8 : 0;
    const std::int64_t dataStart = 18 + idLength + static_cast<std::int64_t>(mapLength) * mapBytes;
    const std::int64_t data = r.size() - dataStart;
    const std::int64_t pixels = static_cast<std::int64_t>(w) * ht;
    // Raw data is every pixel; a run-length packet is at most 128 pixels.
    const std::int64_t least = rle ? (pixels + 127) / 128 * (1 + bytes) : pixels * bytes;
    if (data < least) return Result::Format;

    // 15 and 16 bits are five bits a colour, red first from the top; the
    // sixteenth bit is not alpha here, as most writers leave it clear.
    auto colour = [](const unsigned char* p, int bits, bool alpha) {
        if (bits == 15 || bits == 16) {
            const unsigned v = Le16(p);
            return qRgb(Widen((v >> 10) & 31, 5), Widen((v >> 5) & 31, 5), Widen(v & 31, 5));
        }
        // Bytes are stored blue, green, red, alpha. Where alpha is not wanted, qRgb makes the
        // pixel opaque whatever the fourth byte says.
        if (bits == 32 && alpha) return qRgba(p[2], p[1], p[0], p[3]);
        return qRgb(p[2], p[1], p[0]);
    };
    // The low four bits of the descriptor tell how many alpha bits a pixel has. When they are 0,
    // the fourth byte of a 32-bit pixel is ignored, or a picture with zeros there would vanish.
    const bool alpha = depth == 32 && (descriptor & 0x0F) != 0;
    // Must cover each case in which pixel() can return a colour that is not opaque, since the
    // picture's format is chosen from it.
    const bool anyAlpha = (kind == 2 && alpha) || (kind == 3 && depth == 16) || (kind == 1 && mapBits == 32);
    std::vector<QRgb> map(static_cast<std::size_t>(mapLength));
    // Skips the identification field. Reading the map then leaves the reader at the first pixel,
    // with no further seek before the row loop.
    r.seek(18 + idLength);
    for (int i = 0; i < mapLength; ++i) {
        unsigned char e[4] = {0, 0, 0, 255};
        if (r.read(e, static_cast<std::size_t>(mapBytes)) != static_cast<std::size_t>(mapBytes)) return Result::Format;
        map[static_cast<std::size_t>(i)] = colour(e, mapBits, mapBits == 32);
    }
    auto pixel = [&](const unsigned char* p) -> QRgb {
        if (kind == 1) {
            // The map's first entry stands for index mapFirst: with mapFirst 16, a pixel of 20
            // takes entry 4. An index outside the map becomes black and is never used to reach
            // into the vector.
            const int index = (depth == 16 ? static_cast<int>(Le16(p)) : p[0]) - mapFirst;
            return index >= 0 && index < mapLength ? map[static_cast<std::size_t>(index)] : qRgb(0, 0, 0);
        }
        if (kind == 3) return depth == 16 ? qRgba(p[0], p[0], p[0], p[1]) : qRgb(p[0], p[0], p[0]);
        return colour(p, depth, alpha);
    };

    if (!Allocate(out, w, ht, anyAlpha)) return Result::TooLarge;
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    unsigned char p[4] = {0, 0, 0, 0};
    int packetLeft = 0;
    bool packetRun = false;
    QRgb runColour = 0;
    // Packets may run on from one row into the next.
    for (int row = 0; row < ht; ++row) {
        // Rows are stored bottom up unless the descriptor says otherwise, so the first row read
        // goes to the last line of the picture.
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(topDown ? row : ht - 1 - row));
        for (int col = 0; col < w; ++col) {
            QRgb c;
            if (!rle) {
                if (r.read(p, static_cast<std::size_t>(bytes)) != static_cast<std::size_t>(bytes)) return Result::Ok;
                c = pixel(p);
            } else {
                if (packetLeft == 0) {
                    const int head = r.byte();
                    if (head < 0) return Result::Ok;
                    // The low seven bits hold the count less one, the top bit the sort of packet:
                    // 0x85 is one colour for six pixels, 0x02 is three pixels written out.
                    packetLeft = (head & 0x7F) + 1;
                    packetRun = (head & 0x80) != 0;
                    if (packetRun) {
                        if (r.read(p, static_cast<std::size_t>(bytes)) != static_cast<std::size_t>(bytes)) return Result::Ok;
                        runColour = pixel(p);
                    }
                }
                if (packetRun) {
                    c = runColour;
                } else {
                    if (r.read(p, static_cast<std::size_t>(bytes)) != static_cast<std::size_t>(bytes)) return Result::Ok;
                    c = pixel(p);
                }
                --packetLeft;
            }
            line[rightToLeft ? w - 1 - col : col] = c;
        }
    }
    return Result::Ok;
}

// ---- Sun raster --------------------------------------------------------------

Result DecodeSun(Reader& r, QImage& out) {
    unsigned char h[32];
    if (r.read(h, 32) != 32 || Be32(h) != 0x59A66A95u) return Result::Format;
    const std::uint32_t w = Be32(h + 4), ht = Be32(h + 8), depth = Be32(h + 12);
    const std::uint32_t type = Be32(h + 20), mapType = Be32(h + 24), mapLength = Be32(h + 28);
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return Result::Format;
    // The bound of 768 also keeps the map within its buffer and the palette within 256 entries.
    if (type > 3 || mapType > 1 || (mapType == 0 && mapLength != 0) || mapLength > 768) return Result::Format;
    if (w == 0 || ht == 0) return Result::Format;
    if (!SizeIsSane(w, ht)) return Result::TooLarge;
    // Rows are padded to a multiple of two bytes: five pixels of 24 bits are 15 bytes, stored as
    // 16. The padding has to be read with the row or the next one would start a byte early.
    const std::int64_t rowBytes = (static_cast<std::int64_t>(w) * depth + 15) / 16 * 2;
    const std::int64_t data = r.size() - 32 - mapLength;
    // An escape of three bytes stands for at most 256.
    const std::int64_t least = type == 2 ? rowBytes * ht * 3 / 256 : rowBytes * ht;
    if (data < least) return Result::Format;

    QRgb palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = qRgb(i, i, i);
    if (depth == 1) {
        // In a one-bit picture a 0 is white and a 1 black, the reverse of PCX. A colour map in the
        // file replaces both.
        palette[0] = qRgb(255, 255, 255);
        palette[1] = qRgb(0, 0, 0);
    }
    if (mapLength > 0) {
        unsigned char map[768];
        if (r.read(map, mapLength) != mapLength) return Result::Format;
        const std::uint32_t n = mapLength / 3;
        // The map is stored as all reds, then all greens, then all blues. Indices past its n
        // entries keep the grey set above.
        for (std::uint32_t i = 0; i < n; ++i) palette[i] = qRgb(map[i], map[n + i], map[2 * n + i]);
    }
    if (!Allocate(out, static_cast<int>(w), static_cast<int>(ht))) return Result::TooLarge;
    std::vector<unsigned char> line(static_cast<std::size_t>(rowBytes));
    int runLeft = 0, runValue = 0;
    // Gives the next byte of the unpacked picture, or -1 at the end of the file. Its run state
    // lies outside, so a run may continue from one row into the next.
    auto next = [&]() -> int {
        if (type != 2) return r.byte();
        if (runLeft > 0) {
            --runLeft;
            return runValue;
        }
        const int c = r.byte();
        if (c != 0x80) return c;
        const int n = r.byte();
        // A count of 0 after the escape means the byte 0x80 itself. Otherwise 0x80 0x03 0x41
        // stands for four bytes of 0x41: one returned now, three left in runLeft.
        if (n <= 0) return n < 0 ? -1 : 0x80;
        runValue = r.byte();
        if (runValue < 0) return -1;
        runLeft = n;  // n + 1 copies: this one and n more
        return runValue;
    };
    for (std::uint32_t y = 0; y < ht; ++y) {
        for (auto& b : line) {
            const int c = next();
            if (c < 0) return Result::Ok;
            b = static_cast<unsigned char>(c);
        }
        auto* px = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
        const unsigned char* l = line.data();
        for (std::uint32_t x = 0; x < w; ++x) {
            if (depth == 1) {
                px[x] = palette[(l[x / 8] >> (7 - x % 8)) & 1];
            } else if (depth == 8) {
                px[x] = palette[l[x]];
            } else {
                // A 32-bit pixel has its unused byte first, hence the + 1. Type 3 stores red
                // first, the other types blue first.
                const unsigned char* p = depth == 24 ? l + 3 * x : l + 4 * x + 1;
                px[x] = type == 3 ? qRgb(p[0], p[1], p[2]) : qRgb(p[2], p[1], p[0]);
            }
        }
    }
    return Result::Ok;
}

// ---- SGI ---------------------------------------------------------------------

Result DecodeSgi(Reader& r, QImage& out) {
    unsigned char h[512];
    if (r.read(h, 512) != 512 || Be16(h) != 474) return Result::Format;
    const int storage = h[2], bpc = h[3];
    const int w = static_cast<int>(Be16(h + 6)), ht = static_cast<int>(Be16(h + 8));
    // A channel count of 0 is read as one channel.
    const int z = std::max(1, static_cast<int>(Be16(h + 10)));
    if (storage > 1 || (bpc != 1 && bpc != 2) || z > 4 || Be32(h + 104) != 0) return Result::Format;
    if (w == 0 || ht == 0) return Result::Format;
    if (!SizeIsSane(w, ht)) return Result::TooLarge;
    const std::int64_t rows = static_cast<std::int64_t>(ht) * z;
    // Verbatim: every sample; run-length: the two tables and an end mark a row.
    if (storage == 0 && r.size() - 512 < rows * w * bpc) return Result::Format;
    // Each row has a four-byte start and a four-byte length, and at least an end mark of one
    // sample's size, so 8 + bpc. This also bounds the table allocated below by the size of the
    // file.
    if (storage == 1 && r.size() - 512 < rows * (8 + bpc)) return Result::Format;

    std::vector<std::uint32_t> starts;
    if (storage == 1) {
        starts.resize(static_cast<std::size_t>(rows));
        unsigned char b[4];
        // Only the table of starts is read. The lengths are not needed, as a row ends at its width
        // or at a zero count.
        for (auto& s : starts) {
            if (r.read(b, 4) != 4) return Result::Format;
            s = Be32(b);
        }
    }
    if (!Allocate(out, w, ht, z == 2 || z == 4)) return Result::TooLarge;
    std::vector<unsigned char> line(static_cast<std::size_t>(w) * static_cast<std::size_t>(z), 0);
    // One sample (and with two bytes a channel, one run count) is a byte or
    // a big-endian pair of bytes.
    auto value = [&r, bpc]() -> int {
        const int hi = r.byte();
        if (bpc == 1 || hi < 0) return hi;
        const int lo = r.byte();
        return lo < 0 ? -1 : (hi << 8) | lo;
    };
    auto narrow = [bpc](int v) { return static_cast<unsigned char>(bpc == 1 ? v : Widen(static_cast<unsigned>(v), 16)); };
    for (int y = 0; y < ht; ++y) {
        for (int c = 0; c < z; ++c) {
            // The file holds the whole first channel, then the whole second, and so on. With 100
            // rows, row 5 of the third channel is number 205, which is why each row needs its own
            // seek.
            const std::int64_t row = static_cast<std::int64_t>(c) * ht + y;
            unsigned char* dst = line.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(w);
            if (storage == 0) {
                if (!r.seek(512 + row * w * bpc)) return Result::Ok;
                for (int x = 0; x < w; ++x) {
                    const int v = value();
                    if (v < 0) return Result::Ok;
                    dst[x] = narrow(v);
                }
                continue;
            }
            if (!r.seek(starts[static_cast<std::size_t>(row)])) continue;
            // Each count gives at least one value, so a row ends within its
            // width whatever the file says.
            for (int x = 0; x < w;) {
                const int count = value();
                // The low seven bits are the count and 0 ends the row. With bit 0x80 set that many
                // samples follow, each its own; without it one sample is repeated. So 0x83 is
                // followed by three values and 0x03 by one, the opposite sense to Targa's top bit.
                if (count < 0 || (count & 0x7F) == 0) break;
                const int n = count & 0x7F;
                if (count & 0x80) {
                    // The test of x keeps a count that is too large from writing into the next
                    // channel's part of the line, or past its end.
                    for (int k = 0; k < n && x < w; ++k) {
                        const int v = value();
                        if (v < 0) return Result::Ok;
                        dst[x++] = narrow(v);
                    }
                } else {
                    const int v = value();
                    if (v < 0) return Result::Ok;
                    for (int k = 0; k < n && x < w; ++k) dst[x++] = narrow(v);
                }
            }
        }
        // Rows are stored bottom up.
        auto* px = reinterpret_cast<QRgb*>(out.scanLine(ht - 1 - y));
        // The line holds w samples of each channel in turn, so the same pixel's samples are w
        // apart. With two or four channels the last one is alpha.
        const unsigned char* l = line.data();
        for (int x = 0; x < w; ++x) {
            const int g = l[x];
            if (z == 1) {
                px[x] = qRgb(g, g, g);
            } else if (z == 2) {
                px[x] = qRgba(g, g, g, l[w + x]);
            } else if (z == 3) {
                px[x] = qRgb(g, l[w + x], l[2 * w + x]);
            } else {
                px[x] = qRgba(g, l[w + x], l[2 * w + x], l[3 * w + x]);
            }
        }
    }
    return Result::Ok;
}

// The signature or, for Targa, a plausible header of format f.
bool Looks(Legacy f, const unsigned char* b, std::size_t n) {
    // Each case tests n before it touches a byte, so a short or empty start of a file simply does
    // not match.
    switch (f) {
        case Legacy::Pcx:
            return n >= 4 && b[0] == 0x0A && (b[1] <= 5 && b[1] != 1) && b[2] <= 1 &&
                   (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8);
        case Legacy::Dcx:
            return n >= 4 && b[0] == 0xB1 && b[1] == 0x68 && b[2] == 0xDE && b[3] == 0x3A;
        case Legacy::Sun:
            return n >= 4 && b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95;
        case Legacy::Sgi:
            return n >= 2 && b[0] == 0x01 && b[1] == 0xDA;
        case Legacy::Tga:
            // This fits many files that are not Targa, so LegacyFormat relies on it only together
            // with the file's name.
            return n >= 3 && b[1] <= 1 && (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11);
        case Legacy::None:
            break;
    }
    return false;
}

}  // namespace

Legacy LegacyFormat(const std::string& path, const unsigned char* b, std::size_t n, const unsigned char* tail,
                    std::size_t tailN) {
    // Formats with a signature go first, whatever the file is called; Targa is left out of this
    // list because its test is so weak.
    for (Legacy f : {Legacy::Pcx, Legacy::Dcx, Legacy::Sun, Legacy::Sgi}) {
        if (Looks(f, b, n)) return f;
    }
    // Targa has no signature: a version 2 footer, or its name and a plausible header.
    static const char kFooter[] = "TRUEVISION-XFILE.";
    // The literal has 17 characters, and the 18 bytes compared include its closing zero, which the
    // footer has as well.
    if (tail != nullptr && tailN >= 18 && std::memcmp(tail + tailN - 18, kFooter, 18) == 0) return Legacy::Tga;
    if (EndsWith(path, ".tga") && Looks(Legacy::Tga, b, n)) return Legacy::Tga;
    return Legacy::None;
}

// LegacyFromKey finds a format by comparing with these strings, so they must stay distinct, and a
// new format has to be added both here and to its list.
const char* LegacyKey(Legacy format) {
    switch (format) {
        case Legacy::Pcx:
            return "korval-pcx";
        case Legacy::Dcx:
            return "korval-dcx";
        case Legacy::Tga:
            return "korval-tga";
        case Legacy::Sun:
            return "korval-sun";
        case Legacy::Sgi:
            return "korval-sgi";
        case Legacy::None:
            break;
    }
    return "";
}

Legacy LegacyFromKey(const QByteArray& key) {
    for (Legacy f : {Legacy::Pcx, Legacy::Dcx, Legacy::Tga, Legacy::Sun, Legacy::Sgi}) {
        if (key == LegacyKey(f)) return f;
    }
    return Legacy::None;
}

// Reads the header alone, from the reader's current position, except that DCX seeks to its first
// page itself. An invalid QSize means the header could not be read. The size is as the file states
// it, not yet checked against any limit.
QSize LegacySize(Legacy format, Reader& r) {
    unsigned char h[18];
    switch (format) {
        case Legacy::Pcx:
        case Legacy::Dcx: {
            std::int64_t first = 0, end = 0;
            if (format == Legacy::Dcx && !DcxFirstPage(r, first, end)) return {};
            PcxHeader p;
            if (!ReadPcxHeader(r, p)) return {};
            return {p.w, p.h};
        }
        case Legacy::Tga:
            if (r.read(h, 18) != 18) return {};
            return {static_cast<int>(Le16(h + 12)), static_cast<int>(Le16(h + 14))};
        case Legacy::Sun:
            // Sizes above the range of int are refused here, as the conversion below could turn
            // them negative.
            if (r.read(h, 16) != 16 || Be32(h) != 0x59A66A95u || Be32(h + 4) > 0x7FFFFFFFu || Be32(h + 8) > 0x7FFFFFFFu) {
                return {};
            }
            return {static_cast<int>(Be32(h + 4)), static_cast<int>(Be32(h + 8))};
        case Legacy::Sgi:
            if (r.read(h, 10) != 10 || Be16(h) != 474) return {};
            return {static_cast<int>(Be16(h + 6)), static_cast<int>(Be16(h + 8))};
        case Legacy::None:
            break;
    }
    return {};
}

// Expects the reader at the start of the file: apart from DCX, the decoders read their header from
// where it stands. Format means a refused header or too little data, TooLarge a picture that
// cannot be held; once the rows have begun, the answer is Ok even if the data stops short.
Result DecodeLegacy(Legacy format, Reader& r, QImage& out) {
    switch (format) {
        case Legacy::Pcx:
            return DecodePcx(r, r.size(), out);
        case Legacy::Dcx: {
            std::int64_t first = 0, end = 0;
            if (!DcxFirstPage(r, first, end)) return Result::Format;
            return DecodePcx(r, end, out);
        }
        case Legacy::Tga:
            return DecodeTga(r, out);
        case Legacy::Sun:
            return DecodeSun(r, out);
        case Legacy::Sgi:
            return DecodeSgi(r, out);
        case Legacy::None:
            break;
    }
    return Result::Format;
}

}  // namespace imagelib
