// Writes the plain guides the export tests use beside the samples, with their
// pictures: one guide with a picture in every format the viewer reads (the
// legacy ones written by GraphicsMagick, an encoder independent of the
// viewer's decoders), one in Windows-1252 with "@@" row breaks.
//   export_fixtures OUTDIR
#include <Magick++.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// Draws an outlined ellipse in a darker shade of the ground, with the label below. The ellipse
// ends at 0.65 of the height and the label's area starts at 0.7, so they stay apart. Letters scale
// with the picture: a height of 1200 gives 150 pixels, 360 gives 45.
QImage Picture(int w, int h, QColor ground, const QString& label) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(ground);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 6));
    p.setBrush(ground.darker(150));
    p.drawEllipse(QRectF(w * 0.25, h * 0.15, w * 0.5, h * 0.5));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(h / 8);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, h * 0.7, w, h * 0.3), Qt::AlignCenter, label);
    return img;
}

// Writes img with GraphicsMagick's encoder for the named format. UndefinedCompression leaves the
// method to the encoder. An exception becomes a message on stderr and false, which lets main end
// with 1.
bool SaveMagick(const QImage& img, const std::string& path, const std::string& format,
            Magick::CompressionType compression = Magick::UndefinedCompression, bool progressive = false) {
    try {
        const QImage src = img.convertToFormat(QImage::Format_ARGB32);
        Magick::Image m;
        // An ARGB32 pixel is one 32-bit value, so on a little-endian machine its bytes lie as
        // blue, green, red, alpha, the order named here. Four-byte pixels need no row padding, so
        // the buffer reads as one run.
        m.read(static_cast<unsigned>(src.width()), static_cast<unsigned>(src.height()), "BGRA", Magick::CharPixel,
               src.constBits());
        m.matte(false);
        if (compression != Magick::UndefinedCompression) m.compressType(compression);
        // For JPEG, line interlacing makes the encoder write a progressive file.
        if (progressive) m.interlaceType(Magick::LineInterlace);
        // The prefix picks the encoder, whatever the extension says: "SUN:" makes pic.ras a Sun
        // raster.
        m.write(format + ":" + path);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "export_fixtures: " << path << ": " << e.what() << "\n";
        return false;
    }
}

// Binary mode leaves line ends alone and nothing converts the characters, so Windows-1252 bytes
// reach the file unchanged. The result is false when the file could not be opened.
bool WriteText(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    return static_cast<bool>(f);
}

}  // namespace

// Exits with 2 for a wrong argument count and 1 when a write is reported as failed. OUTDIR has to
// exist, as no step here creates it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: export_fixtures OUTDIR\n";
        return 2;
    }
    // Qt reads the platform while the application object is built, so it is set first. The object
    // itself is needed for the fonts Picture draws with.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Magick::InitializeMagick(nullptr);
    const std::string dir = argv[1];
    auto at = [&dir](const char* name) { return dir + "/" + name; };
    auto qt = [&](const QImage& img, const char* name, const char* format) {
        // Quality 90 for JPEG; -1 leaves the other formats at Qt's default.
        return img.save(QString::fromStdString(at(name)), format, format == std::string("JPEG") ? 90 : -1);
    };

    // One picture larger than a page's column (so that a 2x version is made),
    // the others small.
    const QImage big = Picture(1600, 1200, QColor(240, 200, 80), QStringLiteral("BMP"));
    auto pic = [](const char* label, int hue) {
        return Picture(480, 360, QColor::fromHsv(hue, 120, 240), QString::fromLatin1(label));
    };
    // The chain stops at the first picture that fails, and those after it are not written. Targa
    // is stored twice with its compression fixed, so that both the raw and the run-length form
    // exist.
    bool ok = qt(big, "pic.bmp", "BMP") && qt(pic("PNG", 10), "pic.png", "PNG") &&
              qt(pic("JPEG", 40), "pic.jpg", "JPEG") && qt(pic("PPM", 70), "pic.ppm", "PPM") &&
              qt(pic("PGM", 100).convertToFormat(QImage::Format_Grayscale8), "pic.pgm", "PGM") &&
              qt(pic("TIFF", 130), "pic.tif", "TIFF") && qt(pic("WebP", 160), "pic.webp", "WEBP") &&
              SaveMagick(pic("Progressive", 190), at("prog.jpg"), "JPEG", Magick::UndefinedCompression, true) &&
              SaveMagick(pic("GIF", 220), at("pic.gif"), "GIF") && SaveMagick(pic("PCX", 250), at("pic.pcx"), "PCX") &&
              SaveMagick(pic("DCX", 280), at("pic.dcx"), "DCX") &&
              SaveMagick(pic("Targa", 310), at("raw.tga"), "TGA", Magick::NoCompression) &&
              SaveMagick(pic("Targa RLE", 340), at("rle.tga"), "TGA", Magick::RLECompression) &&
              SaveMagick(pic("Sun", 20), at("pic.ras"), "SUN", Magick::RLECompression) &&
              SaveMagick(pic("SGI", 50), at("pic.sgi"), "SGI", Magick::RLECompression) &&
              qt(pic("Cafe", 80), "cafe.png", "PNG");
    if (!ok) {
        std::cerr << "export_fixtures: a picture could not be written\n";
        return 1;
    }

    // Picture names in upper case, as guides written on DOS name them. After
    // the two groups of formats, second-level topics enough to give out every
    // colour number up to 24, so that every fill of the pane's table shows,
    // white among them.
    std::string formats =
        "Every picture format the viewer reads\n"
        "1 2 1 PIC.BMP Formats\n"
        "2 10 2 PIC.PNG Qt's own@formats\n"
        "3 30 2 PIC.PCX Legacy@formats\n";
    // Collected apart from the table, whose closing 9999 row has to come before the first section;
    // the two are joined when the file is written.
    std::string sections;
    for (int colour = 4; colour <= 24; ++colour) {
        // The offsets keep these topics clear of the others: colour 4 becomes topic 100 with 200
        // as its second number, colour 24 topic 120 with 220. No topic of this guide is numbered
        // 200 or higher.
        const std::string n = std::to_string(colour), id = std::to_string(96 + colour);
        formats += id + " " + std::to_string(196 + colour) + " 2 PIC.PNG Colour " + n + "\n";
        sections += "- " + id + "\nColour " + n + "\nA box in the colour numbered " + n + ".\n\n";
    }
    formats +=
        "10 0 3 PIC.BMP BMP\n"
        "11 0 3 PIC.PNG PNG\n"
        "12 0 3 PIC.JPG JPEG\n"
        "13 0 3 PROG.JPG Progressive JPEG\n"
        "14 0 3 PIC.GIF GIF\n"
        "15 0 3 PIC.TIF TIFF\n"
        "16 0 3 PIC.WEBP WebP\n"
        "17 0 3 PIC.PPM PPM\n"
        "18 0 3 PIC.PGM PGM\n"
        "30 0 3 PIC.PCX PCX\n"
        "31 0 3 PIC.DCX DCX\n"
        "32 0 3 RAW.TGA Targa\n"
        "33 0 3 RLE.TGA Targa@run-length\n"
        "34 0 3 PIC.RAS Sun raster\n"
        "35 0 3 PIC.SGI SGI\n"
        "9999\n";
    // Topic number, then the text used both as heading and in the paragraph. Entry 10 gives a
    // section headed "bitmap" that ends in "Its word is bitmapword.", which no other section
    // contains.
    const char* words[][2] = {{"1", "Formats"},      {"2", "Qt formats"},   {"3", "Legacy formats"},
                              {"10", "bitmap"},      {"11", "portable"},    {"12", "photographic"},
                              {"13", "interlaced"},  {"14", "animated"},    {"15", "tagged"},
                              {"16", "weblike"},     {"17", "pixmap"},      {"18", "greymap"},
                              {"30", "paintbrush"},  {"31", "multipage"},   {"32", "truevision"},
                              {"33", "runlength"},   {"34", "workstation"}, {"35", "graphics"}};
    for (const auto& w : words) {
        sections += std::string("- ") + w[0] + "\n" + w[1] + "\nThe picture of this topic is stored as " + w[1] + "\n" +
                    "and read by the viewer. @@Its word is " + w[1] + "word.\n\n";
    }
    if (!WriteText(at("formats.txt"), formats + sections)) return 1;

    // Windows-1252 bytes: accents, the euro sign, curly quotes and a dash;
    // "<" and "&" that a page must escape; "@@" breaks with an empty row; a
    // third-level topic in no second-level range, which no box shows.
    const std::string cp1252 =
        "Caf\xE9 guide in Windows-1252\n"
        "1 2 1 CAFE.PNG Caf\xE9\n"
        "2 10 2 CAFE.PNG Men\xFC@und Preise\n"
        "3 20 2 CAFE.PNG Gr\xFC\xDF" "e\n"
        "10 0 3 CAFE.PNG Kaffee \x96 stark\n"
        "11 0 3 CAFE.PNG Kuchen\n"
        "20 0 3 CAFE.PNG \x93Zitate\x94\n"
        "5 0 3 CAFE.PNG Verloren\n"
        "9999\n"
        "- 1\n"
        "\tDas Caf\xE9\n"
        "Willkommen im Caf\xE9 am Markt. @@Preise in \x80, Kaffee <stark> & s\xFC\xDF. @@ @@Nach einer leeren Zeile geht\n"
        "es weiter.\n"
        "\n"
        "- 2\n"
        "Men\xFC und Preise\n"
        "Ein Kaffee kostet 2 \x80. @@Ein Kuchen 3 \x80.\n"
        "\n"
        "- 3\n"
        "Gr\xFC\xDF" "e\n"
        "Viele Gr\xFC\xDF" "e aus der K\xFC" "che.\n"
        "\n"
        "- 10\n"
        "Kaffee \x96 stark\n"
        "Der Zauberw\xFCrfel steht neben der Maschine. @@Sie br\xFCht stark.\n"
        "\n"
        "- 11\n"
        "Kuchen\n"
        "Apfelkuchen mit Sahne.\n"
        "\n"
        "- 20\n"
        "\x93Zitate\x94\n"
        "\x84Gut\x93, sagte sie \x96 na\xEFve Freude.\n"
        "\n"
        "- 5\n"
        "Verloren\n"
        "Ein Thema unter keinem Thema der zweiten Stufe: keine Box zeigt es.\n"
        "\n";
    // The literals above are split where a letter from a to f follows a hex escape: in "\xDF" "e"
    // the e is a character of its own, while in one literal it would be read as a further digit.
    if (!WriteText(at("cp1252.txt"), cp1252)) return 1;
    return 0;
}
