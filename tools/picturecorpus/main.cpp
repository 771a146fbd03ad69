// Writes the test corpus of picture files: one small file for every variant
// of the legacy formats (PCX, DCX, Targa, Sun raster, SGI) the picture library
// reads, each written byte by byte from the format's published layout, beside
// the picture it must show as a PNG written from the same pixels. Also JPEGs
// tagged with each Exif orientation (their PNG is the upright picture), and a
// few flat pictures in other formats for the library's own tests.
//
//   picturecorpus DIR    writes the files and DIR/index.txt, whose lines are
//                        file, expected PNG and description, tab-separated.
//
// Nothing here reads pictures: the decoders under test are not used to make
// their own test data. JPEG is compressed by libjpeg.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "tools/picturecorpus/Pcx.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Pixels ------------------------------------------------------------------

struct Rgba {
    int r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct Picture {
    int w = 0, h = 0;
    std::vector<Rgba> px;
    bool alpha = false;  // written to the PNG with its alpha channel
    Picture(int w_, int h_) : w(w_), h(h_), px(static_cast<std::size_t>(w_ * h_)) {}
    Rgba& at(int x, int y) { return px[static_cast<std::size_t>(y * w + x)]; }
    const Rgba& at(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
};

// A picture of palette indices, and its palette.
struct Indexed {
    int w = 0, h = 0;
    std::vector<int> index;
    std::vector<Rgba> palette;
    int at(int x, int y) const { return index[static_cast<std::size_t>(y * w + x)]; }
    Picture picture() const {
        Picture p(w, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) p.at(x, y) = palette[static_cast<std::size_t>(at(x, y))];
        }
        return p;
    }
};

// Rows 1 and 2 are one flat stretch (all of row 1, all of row 2 but its last
// pixel), so a run-length coder that may cross rows does; the other rows vary
// from pixel to pixel with a pair here and there.
bool InFlatStretch(int x, int y, int w) { return y == 1 || (y == 2 && x < w - 1); }

// Indices 0 to n-1 in that pattern; the flat stretch is index `flat`.
Indexed Pattern(int w, int h, int n, int flat, std::vector<Rgba> palette) {
    Indexed p;
    p.w = w;
    p.h = h;
    p.palette = std::move(palette);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int v = InFlatStretch(x, y, w) ? flat : (x / 2 * 5 + y * 3 + (x % 2) * (y + 1)) % n;
            p.index.push_back(v);
        }
    }
    return p;
}

// n colours, each unlike the others.
std::vector<Rgba> Palette(int n) {
    std::vector<Rgba> pal;
    for (int i = 0; i < n; ++i) {
        pal.push_back({(i * 97 + 13) % 256, (i * 59 + 200) % 256, (i * 181 + 71) % 256, 255});
    }
    return pal;
}

// True colour in the pattern; the flat stretch is `flat`. Every eighth
// channel value is 0x80 (the Sun run-length escape byte). With alpha, the
// alpha values run through clear, half and full.
Picture Colours(int w, int h, Rgba flat, bool alpha) {
    Picture p(w, h);
    p.alpha = alpha;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgba c;
            if (InFlatStretch(x, y, w)) {
                c = flat;
            } else {
                const int k = y * w + x;
                c = {(k * 37 + 11) % 256, (k * 91 + 3) % 256, (k * 53 + 200) % 256, 255};
                if (k % 8 == 0) c.g = 0x80;
                if (x > 0 && x % 4 == 0) c = p.at(x - 1, y);  // a pair
            }
            if (alpha) {
                static const int kAlpha[] = {255, 0, 128, 64, 200, 1};
                c.a = InFlatStretch(x, y, w) ? flat.a : kAlpha[(x + 2 * y) % 6];
            }
            p.at(x, y) = c;
        }
    }
    return p;
}

Picture Grey(int w, int h, bool alpha) {
    Picture p = Colours(w, h, {0x80, 0x80, 0x80, 200}, alpha);
    for (auto& c : p.px) c.g = c.b = c.r;
    return p;
}

// A value of `bits` bits widened to 8, rounded to the nearest.
int Widen(int v, int bits) {
    const int max = (1 << bits) - 1;
    return (v * 255 + max / 2) / max;
}
int Narrow(int v8, int bits) {
    const int max = (1 << bits) - 1;
    return (v8 * max + 127) / 255;
}

// The picture as five bits a colour keep it.
Picture FiveBits(Picture p) {
    for (auto& c : p.px) {
        c.r = Widen(Narrow(c.r, 5), 5);
        c.g = Widen(Narrow(c.g, 5), 5);
        c.b = Widen(Narrow(c.b, 5), 5);
    }
    return p;
}

Rgba Opaque(Rgba c) {
    c.a = 255;
    return c;
}

// ---- Bytes -------------------------------------------------------------------

void Le16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Le32(Bytes& b, std::uint32_t v) {
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
void Be16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}
void Be32(Bytes& b, std::uint32_t v) {
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}
void Put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// ---- PNG, for the expected pictures -------------------------------------------

std::uint32_t Crc(const std::uint8_t* p, std::size_t n, std::uint32_t c = 0xFFFFFFFFu) {
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
    Be32(png, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    Put(body, data);
    Put(png, body);
    Be32(png, Crc(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

// 8 bits a channel, RGB or RGBA, no filtering, stored (uncompressed) deflate blocks.
Bytes Png(const Picture& p) {
    const int channels = p.alpha ? 4 : 3;
    Bytes raw;
    for (int y = 0; y < p.h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < p.w; ++x) {
            const Rgba& c = p.at(x, y);
            raw.push_back(static_cast<std::uint8_t>(c.r));
            raw.push_back(static_cast<std::uint8_t>(c.g));
            raw.push_back(static_cast<std::uint8_t>(c.b));
            if (channels == 4) raw.push_back(static_cast<std::uint8_t>(c.a));
        }
    }
    Bytes z = {0x78, 0x01};
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        Le16(z, static_cast<unsigned>(n));
        Le16(z, static_cast<unsigned>(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
        if (last) break;
    }
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    Be32(z, (b << 16) | a);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Be32(ihdr, static_cast<std::uint32_t>(p.w));
    Be32(ihdr, static_cast<std::uint32_t>(p.h));
    ihdr.push_back(8);
    ihdr.push_back(channels == 4 ? 6 : 2);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return png;
}

// ---- Targa ---------------------------------------------------------------------

struct TgaSpec {
    int type;         // 1, 2, 3 raw; 9, 10, 11 run-length
    int depth;        // bits a pixel
    int origin;       // descriptor bits 4 (right to left) and 5 (top down)
    int alphaBits = 0;
    int mapBits = 0;  // colour-mapped: bits a map entry
    int mapFirst = 0; // the index of the map's first entry
    std::string id = std::string();  // the image id field
    bool footer = false;
};

void TgaColour(Bytes& b, const Rgba& c, int bits) {
    if (bits == 15 || bits == 16) {
        const unsigned v = static_cast<unsigned>((Narrow(c.r, 5) << 10) | (Narrow(c.g, 5) << 5) | Narrow(c.b, 5));
        Le16(b, bits == 16 ? v | 0x8000u : v);
        return;
    }
    b.push_back(static_cast<std::uint8_t>(c.b));
    b.push_back(static_cast<std::uint8_t>(c.g));
    b.push_back(static_cast<std::uint8_t>(c.r));
    if (bits == 32) b.push_back(static_cast<std::uint8_t>(c.a));
}

// The pixels in file order, each as its bytes.
Bytes Tga(const TgaSpec& s, int w, int h, const std::function<void(Bytes&, int, int)>& pixel,
          const std::vector<Rgba>& map = {}) {
    Bytes f;
    f.push_back(static_cast<std::uint8_t>(s.id.size()));
    f.push_back(map.empty() ? 0 : 1);
    f.push_back(static_cast<std::uint8_t>(s.type));
    Le16(f, static_cast<unsigned>(s.mapFirst));
    Le16(f, static_cast<unsigned>(map.size()));
    f.push_back(static_cast<std::uint8_t>(map.empty() ? 0 : s.mapBits));
    Le16(f, 0);
    Le16(f, 0);
    Le16(f, static_cast<unsigned>(w));
    Le16(f, static_cast<unsigned>(h));
    f.push_back(static_cast<std::uint8_t>(s.depth));
    f.push_back(static_cast<std::uint8_t>(s.origin | s.alphaBits));
    f.insert(f.end(), s.id.begin(), s.id.end());
    for (const Rgba& c : map) TgaColour(f, c, s.mapBits);

    std::vector<Bytes> seq;
    const bool topDown = (s.origin & 0x20) != 0, rightToLeft = (s.origin & 0x10) != 0;
    for (int row = 0; row < h; ++row) {
        const int y = topDown ? row : h - 1 - row;
        for (int col = 0; col < w; ++col) {
            Bytes p;
            pixel(p, rightToLeft ? w - 1 - col : col, y);
            seq.push_back(p);
        }
    }
    if (s.type < 9) {
        for (const Bytes& p : seq) Put(f, p);
    } else {
        // Packets of up to 128 pixels: a run of one pixel repeated, or raw
        // pixels. They run on across rows wherever the pixels do.
        std::size_t i = 0;
        while (i < seq.size()) {
            std::size_t run = 1;
            while (i + run < seq.size() && run < 128 && seq[i + run] == seq[i]) ++run;
            if (run >= 2) {
                f.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
                Put(f, seq[i]);
                i += run;
                continue;
            }
            std::size_t n = 1;
            while (i + n < seq.size() && n < 128 && !(i + n + 1 < seq.size() && seq[i + n] == seq[i + n + 1])) ++n;
            f.push_back(static_cast<std::uint8_t>(n - 1));
            for (std::size_t k = 0; k < n; ++k) Put(f, seq[i + k]);
            i += n;
        }
    }
    if (s.footer) {
        Le32(f, 0);  // no extension area
        Le32(f, 0);  // no developer area
        const char sig[] = "TRUEVISION-XFILE.";
        f.insert(f.end(), sig, sig + sizeof sig);  // with its closing zero
    }
    return f;
}

// ---- Sun raster ------------------------------------------------------------------

// type 1 standard (BGR), 2 run-length (BGR), 3 RGB.
Bytes Sun(int w, int h, int depth, int type, const std::vector<Rgba>& map,
          const std::function<void(Bytes&, int)>& row) {
    Bytes data;
    for (int y = 0; y < h; ++y) {
        Bytes line;
        row(line, y);
        if (line.size() % 2) line.push_back(0);  // rows end on 16 bits
        Put(data, line);
    }
    if (type == 2) {
        // A run of three or more equal bytes is 0x80, count - 1, byte; a single
        // 0x80 is 0x80, 0. Runs cross rows wherever the bytes do.
        Bytes rle;
        std::size_t i = 0;
        while (i < data.size()) {
            std::size_t n = 1;
            while (i + n < data.size() && n < 256 && data[i + n] == data[i]) ++n;
            if (n >= 3 || data[i] == 0x80) {
                if (n < 3) n = 1;
                rle.push_back(0x80);
                rle.push_back(static_cast<std::uint8_t>(n - 1));
                if (n > 1 || data[i] != 0x80) rle.push_back(data[i]);
                i += n;
            } else {
                rle.push_back(data[i]);
                ++i;
            }
        }
        data = rle;
    }
    Bytes f;
    Be32(f, 0x59A66A95u);
    Be32(f, static_cast<std::uint32_t>(w));
    Be32(f, static_cast<std::uint32_t>(h));
    Be32(f, static_cast<std::uint32_t>(depth));
    Be32(f, static_cast<std::uint32_t>(data.size()));
    Be32(f, static_cast<std::uint32_t>(type));
    Be32(f, map.empty() ? 0 : 1);
    Be32(f, static_cast<std::uint32_t>(map.size() * 3));
    for (int channel = 0; channel < 3; ++channel) {
        for (const Rgba& c : map) f.push_back(static_cast<std::uint8_t>(channel == 0 ? c.r : channel == 1 ? c.g : c.b));
    }
    Put(f, data);
    return f;
}

// ---- SGI ----------------------------------------------------------------------------

// 16-bit samples are chosen so that rounding, not truncating, gives back the
// 8-bit value: 257 v - 128 lies just below v x 257.
unsigned Sample16(int v8) { return v8 == 0 ? 0u : static_cast<unsigned>(257 * v8 - 128); }

Bytes Sgi(const Picture& p, int channels, int bpc, bool rle) {
    auto sample = [&](int x, int y, int c) {
        const Rgba& px = p.at(x, p.h - 1 - y);  // rows are stored bottom up
        const int v = channels <= 2 ? (c == 0 ? px.r : px.a) : (c == 0 ? px.r : c == 1 ? px.g : c == 2 ? px.b : px.a);
        return bpc == 1 ? static_cast<unsigned>(v) : Sample16(v);
    };
    auto put = [bpc](Bytes& b, unsigned v) {
        if (bpc == 1) {
            b.push_back(static_cast<std::uint8_t>(v));
        } else {
            Be16(b, v);
        }
    };
    Bytes f;
    Be16(f, 474);
    f.push_back(rle ? 1 : 0);
    f.push_back(static_cast<std::uint8_t>(bpc));
    Be16(f, channels == 1 ? 2 : 3);
    Be16(f, static_cast<unsigned>(p.w));
    Be16(f, static_cast<unsigned>(p.h));
    Be16(f, static_cast<unsigned>(channels));
    Be32(f, 0);
    Be32(f, bpc == 1 ? 255 : 65535);
    Be32(f, 0);
    const char name[80] = "korval";
    f.insert(f.end(), name, name + 80);
    Be32(f, 0);  // a normal picture, no colour map
    f.resize(512, 0);
    const int rows = p.h * channels;
    if (!rle) {
        for (int c = 0; c < channels; ++c) {
            for (int y = 0; y < p.h; ++y) {
                for (int x = 0; x < p.w; ++x) put(f, sample(x, y, c));
            }
        }
        return f;
    }
    // The tables of row offsets and lengths, indexed by channel x height + row.
    std::vector<Bytes> encoded(static_cast<std::size_t>(rows));
    for (int c = 0; c < channels; ++c) {
        for (int y = 0; y < p.h; ++y) {
            Bytes& e = encoded[static_cast<std::size_t>(c * p.h + y)];
            int x = 0;
            while (x < p.w) {
                int n = 1;
                while (x + n < p.w && n < 127 && sample(x + n, y, c) == sample(x, y, c)) ++n;
                if (n >= 2) {
                    put(e, static_cast<unsigned>(n));
                    put(e, sample(x, y, c));
                    x += n;
                    continue;
                }
                n = 1;
                while (x + n < p.w && n < 127 && !(x + n + 1 < p.w && sample(x + n, y, c) == sample(x + n + 1, y, c))) ++n;
                put(e, 0x80u | static_cast<unsigned>(n));
                for (int k = 0; k < n; ++k) put(e, sample(x + k, y, c));
                x += n;
            }
            put(e, 0);
        }
    }
    std::uint32_t at = 512 + static_cast<std::uint32_t>(rows) * 8;
    Bytes starts, lengths, body;
    for (const Bytes& e : encoded) {
        Be32(starts, at);
        Be32(lengths, static_cast<std::uint32_t>(e.size()));
        Put(body, e);
        at += static_cast<std::uint32_t>(e.size());
    }
    Put(f, starts);
    Put(f, lengths);
    Put(f, body);
    return f;
}

// ---- PCX ------------------------------------------------------------------------------

using pcx::PcxLayout;

Bytes Pcx(const PcxLayout& s, int w, int h, const std::vector<Rgba>& headerPalette,
          const std::function<void(std::vector<Bytes>&, int)>& planesOfRow, const std::vector<Rgba>& trailer = {}) {
    return pcx::Encode(s, w, h, headerPalette, planesOfRow, trailer);
}

// Indices packed bpp bits each, the leftmost pixel in the highest bits.
Bytes Packed(const Indexed& p, int y, int bpp) {
    Bytes b(static_cast<std::size_t>((p.w * bpp + 7) / 8), 0);
    for (int x = 0; x < p.w; ++x) {
        const int bit = x * bpp;
        b[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(p.at(x, y) << (8 - bpp - bit % 8));
    }
    return b;
}

// Bit `plane` of every index, eight pixels a byte.
Bytes PlaneBits(const Indexed& p, int y, int plane) {
    Bytes b(static_cast<std::size_t>((p.w + 7) / 8), 0);
    for (int x = 0; x < p.w; ++x) {
        if ((p.at(x, y) >> plane) & 1) b[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    return b;
}

// ---- GIF, for the library's flat pictures ---------------------------------------

// One colour, w x h. The LZW codes stay 3 bits wide: a clear code before the
// table would grow past eight entries.
Bytes Gif(int w, int h, Rgba c) {
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(f, static_cast<unsigned>(w));
    Le16(f, static_cast<unsigned>(h));
    f.push_back(0x80);  // a global table of two colours
    f.push_back(0);
    f.push_back(0);
    for (const Rgba& e : {c, Rgba{0, 0, 0, 255}}) {
        f.push_back(static_cast<std::uint8_t>(e.r));
        f.push_back(static_cast<std::uint8_t>(e.g));
        f.push_back(static_cast<std::uint8_t>(e.b));
    }
    f.push_back(',');
    Le16(f, 0);
    Le16(f, 0);
    Le16(f, static_cast<unsigned>(w));
    Le16(f, static_cast<unsigned>(h));
    f.push_back(0);
    f.push_back(2);  // the minimum code size
    Bytes codes;
    std::uint32_t acc = 0;
    int bits = 0;
    auto emit = [&](unsigned code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            codes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (int i = 0; i < w * h; ++i) {
        if (i % 2 == 0) emit(4);  // clear
        emit(0);
    }
    emit(5);  // end of information
    if (bits > 0) codes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
        f.push_back(static_cast<std::uint8_t>(n));
        f.insert(f.end(), codes.begin() + static_cast<long>(at), codes.begin() + static_cast<long>(at + n));
    }
    f.push_back(0);
    f.push_back(';');
    return f;
}

// ---- JPEG with an Exif orientation -----------------------------------------------

// Four flat blocks of 16 x 8, red, green, blue and yellow, in a 32 x 16
// picture: each of the eight orientations shows them differently.
Picture Quadrants() {
    Picture p(32, 16);
    const Rgba colours[4] = {{220, 30, 30, 255}, {30, 200, 40, 255}, {30, 40, 220, 255}, {240, 220, 30, 255}};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) p.at(x, y) = colours[(y / 8) * 2 + x / 16];
    }
    return p;
}

// The picture stored so that a reader that applies orientation o shows
// `upright`. From the orientation's meaning: where the stored picture's first
// row and first column appear.
Picture StoredFor(const Picture& upright, int o) {
    const bool turned = o >= 5;
    Picture s(turned ? upright.h : upright.w, turned ? upright.w : upright.h);
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            int ux = x, uy = y;
            switch (o) {
                case 2: ux = s.w - 1 - x; break;                       // first row at the top, first column at the right
                case 3: ux = s.w - 1 - x; uy = s.h - 1 - y; break;     // bottom, right
                case 4: uy = s.h - 1 - y; break;                       // bottom, left
                case 5: ux = y; uy = x; break;                         // first row at the left, first column at the top
                case 6: ux = upright.w - 1 - y; uy = x; break;         // right, top
                case 7: ux = upright.w - 1 - y; uy = upright.h - 1 - x; break;  // right, bottom
                case 8: ux = y; uy = upright.h - 1 - x; break;         // left, bottom
                default: break;
            }
            s.at(x, y) = upright.at(ux, uy);
        }
    }
    return s;
}

Bytes Exif(int orientation, bool bigEndian) {
    Bytes e = {'E', 'x', 'i', 'f', 0, 0};
    auto u16 = [&](unsigned v) { bigEndian ? Be16(e, v) : Le16(e, v); };
    auto u32 = [&](std::uint32_t v) { bigEndian ? Be32(e, v) : Le32(e, v); };
    e.push_back(bigEndian ? 'M' : 'I');
    e.push_back(bigEndian ? 'M' : 'I');
    u16(42);
    u32(8);
    u16(2);  // two entries: ImageDescription first, as a camera writes it, then Orientation
    u16(0x010E);
    u16(2);  // ASCII
    u32(4);
    e.push_back('k');
    e.push_back('v');
    e.push_back('l');
    e.push_back(0);
    u16(0x0112);
    u16(3);  // SHORT
    u32(1);
    u16(static_cast<unsigned>(orientation));
    u16(0);
    u32(0);  // no next directory
    return e;
}

Bytes Jpeg(const Picture& p, const Bytes& app1) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = static_cast<JDIMENSION>(p.w);
    c.image_height = static_cast<JDIMENSION>(p.h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    std::vector<unsigned char> row(static_cast<std::size_t>(p.w) * 3);
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            row[static_cast<std::size_t>(3 * x)] = static_cast<unsigned char>(p.at(x, y).r);
            row[static_cast<std::size_t>(3 * x + 1)] = static_cast<unsigned char>(p.at(x, y).g);
            row[static_cast<std::size_t>(3 * x + 2)] = static_cast<unsigned char>(p.at(x, y).b);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    Bytes b(out, out + outSize);
    jpeg_destroy_compress(&c);
    std::free(out);
    return b;
}

// ---- The corpus ----------------------------------------------------------------

class Corpus {
public:
    explicit Corpus(std::string dir) : dir_(std::move(dir)) {}
    ~Corpus() { Write("index.txt", Bytes(index_.begin(), index_.end())); }

    void add(const std::string& file, const Bytes& bytes, const Picture& expected, const std::string& description) {
        const std::string png = file.substr(0, file.rfind('.')) + ".png";
        Write(file, bytes);
        Write(png, Png(expected));
        index_ += file + "\t" + png + "\t" + description + "\n";
    }

private:
    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "picturecorpus: cannot write " << dir_ << "/" << name << "\n";
            std::exit(1);
        }
    }
    std::string dir_;
    std::string index_;
};

const char* OriginName(int origin) {
    switch (origin) {
        case 0x20: return "top-left";
        case 0x30: return "top-right";
        case 0x10: return "bottom-right";
        default: return "bottom-left";
    }
}

void Targa(Corpus& c) {
    const int w = 9, h = 5;
    // True colour and grey.
    struct TrueCase {
        int type, depth, origin, alphaBits;
        bool footer;
        const char* file;
    };
    const TrueCase trueCases[] = {
        {2, 15, 0x00, 0, false, "tga-2-15-bl.tga"},  {2, 16, 0x20, 0, false, "tga-2-16-tl.tga"},
        {2, 24, 0x10, 0, false, "tga-2-24-br.tga"},  {2, 32, 0x30, 0, false, "tga-2-32-tr.tga"},
        {2, 32, 0x00, 8, false, "tga-2-32a-bl.tga"}, {10, 15, 0x10, 0, false, "tga-10-15-br.tga"},
        {10, 16, 0x30, 0, false, "tga-10-16-tr.tga"}, {10, 24, 0x00, 0, false, "tga-10-24-bl.tga"},
        {10, 24, 0x20, 0, false, "tga-10-24-tl.tga"}, {10, 32, 0x30, 8, false, "tga-10-32a-tr.tga"},
        {10, 32, 0x10, 0, false, "tga-10-32-br.tga"}, {3, 8, 0x20, 0, false, "tga-3-8-tl.tga"},
        {3, 16, 0x00, 8, false, "tga-3-16a-bl.tga"}, {11, 8, 0x10, 0, false, "tga-11-8-br.tga"},
        {11, 16, 0x30, 8, false, "tga-11-16a-tr.tga"},
        // Told by its version 2 footer, whatever its name.
        {2, 24, 0x20, 0, true, "tga-2-24-footer.img"},
    };
    for (const TrueCase& t : trueCases) {
        const bool grey = (t.type & 7) == 3;
        const bool alpha = t.alphaBits != 0;
        Picture src = grey ? Grey(w, h, alpha) : Colours(w, h, {0x80, 0x80, 0x80, 230}, alpha);
        if (t.depth == 15 || t.depth == 16) src = FiveBits(src);
        if (!alpha) {
            for (auto& p : src.px) p = Opaque(p);
        }
        TgaSpec s{t.type, t.depth, t.origin, t.alphaBits, 0, 0, std::string(), t.footer};
        const Bytes f = Tga(s, w, h, [&](Bytes& b, int x, int y) {
            const Rgba& p = src.at(x, y);
            if (grey) {
                b.push_back(static_cast<std::uint8_t>(p.r));
                if (t.depth == 16) b.push_back(static_cast<std::uint8_t>(p.a));
            } else {
                TgaColour(b, p, t.depth);
            }
        });
        std::string d = std::string("targa type ") + std::to_string(t.type) + ", " + std::to_string(t.depth) + " bits" +
                        (alpha ? " with alpha" : "") + ", " + OriginName(t.origin) + " origin" +
                        (t.footer ? ", version 2 footer" : "");
        c.add(t.file, f, src, d);
    }
    // Colour-mapped: a map whose first entry is index 5 and an image id.
    struct MapCase {
        int type, depth, mapBits, origin;
        const char* file;
    };
    const MapCase mapCases[] = {
        {1, 8, 24, 0x00, "tga-1-8-map24-bl.tga"},
        {1, 8, 16, 0x20, "tga-1-8-map16-tl.tga"},
        {1, 16, 32, 0x30, "tga-1-16-map32-tr.tga"},
        {9, 8, 24, 0x10, "tga-9-8-map24-br.tga"},
        {9, 8, 32, 0x20, "tga-9-8-map32-tl.tga"},
    };
    for (const MapCase& m : mapCases) {
        std::vector<Rgba> pal = Palette(12);
        if (m.mapBits == 15 || m.mapBits == 16) {
            Picture q(12, 1);
            q.px = pal;
            pal = FiveBits(q).px;
        }
        if (m.mapBits == 32) {
            for (std::size_t i = 0; i < pal.size(); ++i) pal[i].a = static_cast<int>((i * 47) % 256);
        }
        const Indexed ix = Pattern(w, h, 12, 7, pal);
        const int first = 5;
        TgaSpec s{m.type, m.depth, m.origin, 0, m.mapBits, first, "korval corpus", false};
        const Bytes f = Tga(s, w, h, [&](Bytes& b, int x, int y) {
            const int v = ix.at(x, y) + first;
            if (m.depth == 16) {
                Le16(b, static_cast<unsigned>(v));
            } else {
                b.push_back(static_cast<std::uint8_t>(v));
            }
        }, pal);
        Picture expected = ix.picture();
        expected.alpha = m.mapBits == 32;
        c.add(m.file, f, expected,
              std::string("targa type ") + std::to_string(m.type) + ", " + std::to_string(m.depth) + "-bit indices into a " +
                  std::to_string(m.mapBits) + "-bit map from entry 5, an image id, " + OriginName(m.origin) + " origin");
    }
}

void SunRaster(Corpus& c) {
    const int w = 13, h = 4;
    // 1 bit: 1 is black, 0 white; with a map, the map's two colours.
    for (int withMap = 0; withMap < 2; ++withMap) {
        for (int type : {1, 2}) {
            const std::vector<Rgba> pal = withMap ? Palette(2) : std::vector<Rgba>{{255, 255, 255, 255}, {0, 0, 0, 255}};
            const Indexed ix = Pattern(w, h, 2, 1, pal);
            const Bytes f = Sun(w, h, 1, type, withMap ? pal : std::vector<Rgba>{}, [&](Bytes& b, int y) {
                Bytes bits((w + 7) / 8, 0);
                for (int x = 0; x < w; ++x) {
                    if (ix.at(x, y)) bits[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
                Put(b, bits);
            });
            const std::string name = std::string("sun-1") + (withMap ? "-map" : "") + (type == 2 ? "-rle" : "") + ".ras";
            c.add(name, f, ix.picture(),
                  std::string("sun 1 bit") + (withMap ? " with a colour map" : "") + (type == 2 ? ", run-length" : ""));
        }
    }
    // 8 bits: grey without a map; 256 colours with one (index 0x80 is the
    // flat stretch: a run of the escape byte).
    {
        const Indexed ix = Pattern(w, h, 256, 0x80, {});
        Indexed grey = ix;
        for (int i = 0; i < 256; ++i) grey.palette.push_back({i, i, i, 255});
        const Bytes f = Sun(w, h, 8, 1, {}, [&](Bytes& b, int y) {
            for (int x = 0; x < w; ++x) b.push_back(static_cast<std::uint8_t>(ix.at(x, y)));
        });
        c.add("sun-8-grey.ras", f, grey.picture(), "sun 8 bits, no colour map: grey");
    }
    for (int type : {1, 2}) {
        Indexed ix = Pattern(w, h, 256, 0x80, Palette(256));
        ix.index[3] = 0x80;  // a single escape byte
        const Bytes f = Sun(w, h, 8, type, ix.palette, [&](Bytes& b, int y) {
            for (int x = 0; x < w; ++x) b.push_back(static_cast<std::uint8_t>(ix.at(x, y)));
        });
        c.add(type == 2 ? "sun-8-map-rle.ras" : "sun-8-map.ras", f, ix.picture(),
              std::string("sun 8 bits with a colour map") + (type == 2 ? ", run-length with escapes" : ""));
    }
    // 24 and 32 bits, blue first (types 1 and 2) or red first (type 3). The
    // flat stretch is grey 0x80: a run of escape bytes.
    struct TrueCase {
        int depth, type;
        const char* file;
        const char* what;
    };
    const TrueCase cases[] = {
        {24, 1, "sun-24.ras", "sun 24 bits, BGR"},          {24, 3, "sun-24-rgb.ras", "sun 24 bits, RGB"},
        {24, 2, "sun-24-rle.ras", "sun 24 bits, run-length"}, {32, 1, "sun-32.ras", "sun 32 bits, XBGR"},
        {32, 3, "sun-32-rgb.ras", "sun 32 bits, XRGB"},      {32, 2, "sun-32-rle.ras", "sun 32 bits, run-length"},
    };
    for (const TrueCase& t : cases) {
        Picture src = Colours(w, h, {0x80, 0x80, 0x80, 255}, false);
        const Bytes f = Sun(w, h, t.depth, t.type, {}, [&](Bytes& b, int y) {
            for (int x = 0; x < w; ++x) {
                const Rgba& p = src.at(x, y);
                if (t.depth == 32) b.push_back(0);
                const int order[3] = {t.type == 3 ? p.r : p.b, p.g, t.type == 3 ? p.b : p.r};
                for (int v : order) b.push_back(static_cast<std::uint8_t>(v));
            }
        });
        c.add(t.file, f, src, t.what);
    }
}

void SiliconGraphics(Corpus& c) {
    const int w = 7, h = 4;
    for (int channels = 1; channels <= 4; ++channels) {
        const bool alpha = channels == 2 || channels == 4;
        Picture src = channels <= 2 ? Grey(w, h, alpha) : Colours(w, h, {0x80, 0x40, 0x20, 100}, alpha);
        if (!alpha) {
            for (auto& p : src.px) p = Opaque(p);
        }
        for (int bpc : {1, 2}) {
            for (bool rle : {false, true}) {
                const std::string name = "sgi-" + std::to_string(channels) + "ch-" + std::to_string(8 * bpc) +
                                         (rle ? "-rle" : "-raw") + ".sgi";
                static const char* kWhat[] = {"", "grey", "grey with alpha", "RGB", "RGBA"};
                c.add(name, Sgi(src, channels, bpc, rle), src,
                      std::string("sgi ") + kWhat[channels] + ", " + std::to_string(8 * bpc) + " bits a channel, " +
                          (rle ? "run-length" : "verbatim"));
            }
        }
    }
}

Bytes PcxIndexed(const PcxLayout& s, const Indexed& ix) {
    const bool planar = s.planes > 1;
    return Pcx(s, ix.w, ix.h, s.bpp == 8 ? std::vector<Rgba>{} : ix.palette, [&](std::vector<Bytes>& planes, int y) {
        if (planar) {
            for (int p = 0; p < s.planes; ++p) planes[static_cast<std::size_t>(p)] = PlaneBits(ix, y, p);
        } else {
            planes[0] = Packed(ix, y, s.bpp);
        }
    }, ix.palette);
}

void Paintbrush(Corpus& c) {
    const int w = 13, h = 4;
    const std::vector<Rgba> mono = {{0, 0, 0, 255}, {255, 255, 255, 255}};
    c.add("pcx-1.pcx", PcxIndexed({1, 1}, Pattern(w, h, 2, 1, mono)), Pattern(w, h, 2, 1, mono).picture(),
          "pcx 1 bit: black and white");
    struct Case {
        PcxLayout layout;
        int colours;
        const char* file;
        const char* what;
    };
    const Case cases[] = {
        {{2, 1}, 4, "pcx-2.pcx", "pcx 2 bits packed, header palette"},
        {{4, 1}, 16, "pcx-4.pcx", "pcx 4 bits packed, header palette"},
        {{1, 2}, 4, "pcx-2-planar.pcx", "pcx 2 planes of 1 bit, header palette"},
        {{1, 3}, 8, "pcx-3-planar.pcx", "pcx 3 planes of 1 bit, header palette"},
        {{1, 4}, 16, "pcx-4-planar.pcx", "pcx 4 planes of 1 bit, header palette"},
        {{8, 1, 0, true, true}, 256, "pcx-8.pcx", "pcx 8 bits, palette after the data"},
        {{8, 1, 0, false, true}, 256, "pcx-8-raw.pcx", "pcx 8 bits not run-length coded"},
        {{8, 1, 7, true, true}, 256, "pcx-8-padded.pcx", "pcx 8 bits, lines padded by 7 bytes"},
        {{1, 4, 6, true, false}, 16, "pcx-4-planar-padded.pcx", "pcx 4 planes, lines padded by 6 bytes"},
    };
    for (const Case& k : cases) {
        Indexed ix = Pattern(w, h, k.colours, k.colours - 1, Palette(k.colours));
        if (k.colours == 256) ix.index[5] = 0xC3;  // a byte that must be coded as a run of one
        c.add(k.file, PcxIndexed(k.layout, ix), ix.picture(), k.what);
    }
    for (int pad : {0, 5}) {
        const Picture src = Colours(w, h, {0xC5, 0x80, 0x10, 255}, false);
        const Bytes f = Pcx({8, 3, pad}, w, h, {}, [&](std::vector<Bytes>& planes, int y) {
            for (int x = 0; x < w; ++x) {
                const Rgba& p = src.at(x, y);
                planes[0].push_back(static_cast<std::uint8_t>(p.r));
                planes[1].push_back(static_cast<std::uint8_t>(p.g));
                planes[2].push_back(static_cast<std::uint8_t>(p.b));
            }
        });
        c.add(pad ? "pcx-24-padded.pcx" : "pcx-24.pcx", f, src,
              pad ? "pcx 24 bits (3 planes of 8), lines padded by 5 bytes" : "pcx 24 bits (3 planes of 8)");
    }
    // DCX: two pages; the first is shown.
    {
        const Picture first = Colours(9, 5, {10, 20, 30, 255}, false);
        const Picture second = Colours(5, 3, {200, 100, 0, 255}, false);
        auto page = [](const Picture& p) {
            return Pcx({8, 3}, p.w, p.h, {}, [&p](std::vector<Bytes>& planes, int y) {
                for (int x = 0; x < p.w; ++x) {
                    planes[0].push_back(static_cast<std::uint8_t>(p.at(x, y).r));
                    planes[1].push_back(static_cast<std::uint8_t>(p.at(x, y).g));
                    planes[2].push_back(static_cast<std::uint8_t>(p.at(x, y).b));
                }
            });
        };
        const Bytes one = page(first), two = page(second);
        Bytes f;
        Le32(f, 0x3ADE68B1u);
        Le32(f, 16);
        Le32(f, static_cast<std::uint32_t>(16 + one.size()));
        Le32(f, 0);
        Put(f, one);
        Put(f, two);
        c.add("dcx-2pages.dcx", f, first, "dcx of two pages: the first");
    }
}

void Orientations(Corpus& c) {
    const Picture upright = Quadrants();
    for (int o = 1; o <= 8; ++o) {
        c.add("exif-" + std::to_string(o) + ".jpg", Jpeg(StoredFor(upright, o), Exif(o, o % 2 == 0)), upright,
              "jpeg, exif orientation " + std::to_string(o) + (o % 2 == 0 ? " (big-endian)" : " (little-endian)"));
    }
}

// Flat red 40 x 30 in formats Qt cannot write, for the library's own tests.
void Flat(Corpus& c) {
    const int w = 40, h = 30;
    Picture red(w, h);
    for (auto& p : red.px) p = {255, 0, 0, 255};
    c.add("red-gif.gif", Gif(w, h, {255, 0, 0, 255}), red, "gif, one colour");
    c.add("red-tga.tga", Tga({2, 24, 0x00}, w, h, [](Bytes& b, int, int) { TgaColour(b, {255, 0, 0, 255}, 24); }), red,
          "targa, flat red");
    c.add("red-pcx.pcx", Pcx({8, 3}, w, h, {}, [w](std::vector<Bytes>& planes, int) {
              planes[0].assign(static_cast<std::size_t>(w), 255);
              planes[1].assign(static_cast<std::size_t>(w), 0);
              planes[2].assign(static_cast<std::size_t>(w), 0);
          }), red, "pcx, flat red");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: picturecorpus DIR\n";
        return 2;
    }
    Corpus c(argv[1]);
    Targa(c);
    SunRaster(c);
    SiliconGraphics(c);
    Paintbrush(c);
    Orientations(c);
    Flat(c);
    return 0;
}
