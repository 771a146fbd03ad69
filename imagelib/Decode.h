// Decoding picture files for the picture library, within fixed bounds of time
// and memory whatever a file declares.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

class QColorSpace;
class QIODevice;

namespace imagelib {

// A decoded picture holds at most this many pixels (256 MiB at 4 bytes each:
// a 48-megapixel photograph fits) and at most kMaxSide on a side.
constexpr std::int64_t kMaxPixels = 64LL * 1024 * 1024;
constexpr int kMaxSide = 16384;
// The JPEG decoder's own working memory (a progressive picture's coefficients).
constexpr long kMaxJpegWorkBytes = 320L * 1024 * 1024;
// A JPEG has a handful of scans; a file with more is hostile.
constexpr int kMaxJpegScans = 100;

inline bool SizeIsSane(std::int64_t w, std::int64_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

enum class Result { Ok, NoFile, Format, TooLarge };

// Numbers as the picture formats store them: little- and big-endian.
inline unsigned Le16(const unsigned char* p) { return p[0] | (p[1] << 8u); }
inline unsigned Be16(const unsigned char* p) { return (p[0] << 8u) | p[1]; }
inline std::uint32_t Le32(const unsigned char* p) { return Le16(p) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16u); }
inline std::uint32_t Be32(const unsigned char* p) { return (static_cast<std::uint32_t>(Be16(p)) << 16u) | Be16(p + 2); }

// What every decode relies on, done once for the process: Qt's allocation
// limit, the legacy formats' handlers, and the decoders' complaints about
// damaged files kept out of the terminal (their logging categories off).
void PrepareDecoders();

// The picture of a file, RGB32 on white, turned upright as its orientation
// tag says, in sRGB: a picture tagged with other colours (an ICC profile, a
// PNG's gAMA and cHRM) is converted at the size it is kept, an untagged one
// left as stored. When show is valid, a picture larger than show (keeping its
// aspect ratio) is kept at the size that fits it; a JPEG is decoded at a
// reduced scale where that covers it. full receives the picture's own size,
// upright. show is in device pixels, ratio of them to a logical pixel (see
// KeptSize). Safe to call from any thread: it touches nothing shared.
Result DecodeFile(const char* path, QSize show, QImage& out, QSize& full, int ratio = 1);

// The size a picture of size full is kept at when it is shown at most at show
// (device pixels, ratio of them a logical pixel): fitted into show / ratio
// and multiplied by ratio, so that it is drawn at ratio device pixels a
// logical pixel without a second scale; whole when that is not smaller.
QSize KeptSize(QSize full, QSize show, int ratio = 1);
// The JPEG scale denominator (1, 2, 4 or 8) for a picture of size full kept at
// size kept: the largest whose reduced picture still covers kept.
int JpegScale(QSize full, QSize kept);

// A buffered reader over a device that can seek, from the device's position
// when it is made (offset 0) to its end; reads past the end give -1 (byte)
// or fewer bytes.
class Reader {
public:
    explicit Reader(QIODevice* device);
    std::int64_t size() const { return size_; }
    std::int64_t tell() const { return pos_; }
    bool seek(std::int64_t offset);
    int byte();
    std::size_t read(unsigned char* dst, std::size_t n);

private:
    bool fill();
    QIODevice* device_;
    std::int64_t base_ = 0;
    std::int64_t size_ = 0;
    std::int64_t pos_ = 0;
    unsigned char buf_[1 << 16];
    std::size_t have_ = 0, at_ = 0;
    std::size_t chunk_ = 4096;  // grows while reading straight on, small after a seek
};

// The formats Qt does not read well enough, read here: PCX, DCX (its first
// page), Targa, Sun raster and SGI. Each is a Qt image handler under its own
// format name (LegacyKey); the picture library names the format to Qt when
// LegacyFormat tells it by content (Targa, which has no signature, by its
// footer or by its name and header). Each checks its declared size against
// the bytes that can back it before it allocates anything.
enum class Legacy { None, Pcx, Dcx, Tga, Sun, Sgi };
Legacy LegacyFormat(const std::string& path, const unsigned char* head, std::size_t n, const unsigned char* tail,
                    std::size_t tailN);
// The format name Qt knows the handler by ("korval-pcx", ...), and back.
const char* LegacyKey(Legacy format);
Legacy LegacyFromKey(const QByteArray& key);
// The picture's size from its header, or an invalid size.
QSize LegacySize(Legacy format, Reader& r);
// Decodes into an RGB32 picture, or ARGB32 when the file holds alpha; the
// picture is allocated through Qt's allocation limit.
Result DecodeLegacy(Legacy format, Reader& r, QImage& out);

// What a file says of its colours: an embedded ICC profile, or a PNG's sRGB,
// gAMA and cHRM chunks. Saying nothing means sRGB.
struct ColourTag {
    QByteArray icc;               // the profile's bytes
    bool srgb = false;            // a PNG's sRGB chunk
    double gamma = 0;             // a PNG's gAMA: the stored value is linear ^ gamma; 0 when none
    bool chromaticities = false;  // a PNG's cHRM: white, red, green and blue as x, y
    double white[2] = {}, red[2] = {}, green[2] = {}, blue[2] = {};
};
// The colour space a tag names, or an invalid one for sRGB, for a tag that
// says nothing and for one that cannot be read (a broken profile is ignored).
QColorSpace TagSpace(const ColourTag& tag);
// Converts a picture of 32 bits a pixel in place from the colour space given
// to sRGB; left alone, to the bit, when the space is invalid or sRGB.
void ToSrgb(QImage& img, const QColorSpace& space);

// PNG through libpng, read once, reduced as it is read, a file cut short
// shown as far as it arrived; colour receives what the file says of its
// colours (converted by the caller, at the kept size).
Result DecodePng(std::FILE* f, QSize show, QImage& out, QSize& full, ColourTag& colour, int ratio = 1);

// The common kind of BMP (Windows' 40-byte header, 24 bits a pixel, not
// compressed) read in one pass, as Qt's reader reads it; a file cut short
// shows the rows it holds whole and white for the rest. Nothing for any
// other file, which is left to Qt's reader.
std::optional<Result> DecodePlainBmp(int fd, std::int64_t fileSize, QImage& out);

// JPEG through libjpeg, at 1/scale of its size, its work memory and its
// number of scans bounded, turned upright by its Exif orientation.
Result DecodeJpeg(std::FILE* f, QSize show, QImage& out, QSize& full, int ratio = 1);

// The Exif orientation (1 to 8) in the body of an APP1 marker, or 1.
int ExifOrientation(const unsigned char* data, std::size_t n);
// A picture of 32 bits a pixel stored in Exif orientation o, turned upright.
QImage Oriented(const QImage& stored, int o);

// Puts a picture with an alpha channel on white, in place: no second copy.
void OnWhiteInPlace(QImage& img);

}  // namespace imagelib
