// Draws the pictures of a sample guide: one picture per topic line, named as
// the guide names it (in lower case, as a Unix folder holds a guide written on
// DOS), in the format its extension gives.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "toolkit/RuntimeDir.h"
#include "tools/picturecorpus/Pcx.h"
#include "topics/GuideFormat.h"

namespace {

// A 24-bit PCX file (three colour planes a line, run-length encoded), as
// the paint programs of DOS wrote them.
bool SavePcx(const QImage& picture, const std::string& path) {
    struct Rgb {
        int r = 0, g = 0, b = 0;
    };
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const pcx::Bytes out = pcx::Encode<Rgb>({8, 3}, img.width(), img.height(), {}, [&img](std::vector<pcx::Bytes>& planes, int y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            planes[0].push_back(static_cast<std::uint8_t>(qRed(line[x])));
            planes[1].push_back(static_cast<std::uint8_t>(qGreen(line[x])));
            planes[2].push_back(static_cast<std::uint8_t>(qBlue(line[x])));
        }
    });
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

bool SavePicture(const QImage& img, const std::string& path, const std::string& ext) {
    if (ext == "PCX") return SavePcx(img, path);
    const char* fmt = ext == "JPG" ? "JPEG" : ext.c_str();
    return img.save(QString::fromStdString(path), fmt, ext == "JPG" ? 90 : -1);
}

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

// A picture with fine detail, so that fitting it into the picture area and
// into thumbnails is a real test: hairline grids, thin stripes, rings, text.
// Photographs (JPEG) get shaded grounds; diagrams (PNG, BMP, PCX) flat ones,
// which those formats keep small.
QImage Draw(int id, int level, const std::string& title, bool photo) {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = QColor::fromHsv((id * 47) % 360, 150, 230);
    if (photo) {
        QLinearGradient sky(0, 0, 0, kHeight);
        sky.setColorAt(0, base.lighter(130));
        sky.setColorAt(1, base.darker(160));
        p.fillRect(img.rect(), sky);
        QRadialGradient glow(QPointF(kWidth * 0.75, kHeight * 0.2), kHeight * 0.5);
        glow.setColorAt(0, QColor(255, 255, 255, 120));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(img.rect(), glow);
    } else {
        p.fillRect(img.rect(), base);
    }
    // A hairline grid every 40 pixels.
    p.setPen(QPen(base.darker(130), 1));
    for (int x = 0; x < kWidth; x += 40) p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, kHeight));
    for (int y = 0; y < kHeight; y += 40) p.drawLine(QPointF(0, y + 0.5), QPointF(kWidth, y + 0.5));
    // One-pixel stripes at the corners: they shimmer if a picture is scaled roughly.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int x = 0; x < 160; x += 2) {
        p.fillRect(40 + x, 40, 1, 120, Qt::black);
        p.fillRect(kWidth - 200, 40 + x, 160, 1, Qt::black);
    }
    p.setRenderHint(QPainter::Antialiasing);
    // Rings around the centre.
    p.setBrush(Qt::NoBrush);
    for (int r = 60; r < 560; r += 24) {
        p.setPen(QPen(QColor::fromHsv((id * 47 + r) % 360, 220, 120), r % 48 == 12 ? 3 : 1));
        p.drawEllipse(QPointF(kWidth / 2.0, kHeight / 2.0 - 60), r, r);
    }
    // The shape of the level.
    p.setPen(QPen(Qt::black, 12));
    p.setBrush(QColor::fromHsv((id * 47 + 180) % 360, 200, 240));
    if (level == 1) {
        p.drawEllipse(QPointF(800, 520), 330, 330);
    } else if (level == 2) {
        p.drawRoundedRect(QRectF(400, 250, 800, 560), 60, 60);
    } else {
        QPainterPath tri;
        tri.moveTo(800, 180);
        tri.lineTo(1250, 880);
        tri.lineTo(350, 880);
        tri.closeSubpath();
        p.drawPath(tri);
    }
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(110);
    f.setBold(true);
    p.setFont(f);
    QString text = QString::fromLatin1(title.c_str()).trimmed();
    text.replace(QStringLiteral("-@"), QString()).replace(QLatin1Char('@'), QLatin1Char(' '));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 930, kWidth, 160), Qt::AlignCenter, text);
    f.setPixelSize(28);
    f.setBold(false);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(40, kHeight - 80, kWidth - 80, 50), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("KORVAL sample picture, topic %1").arg(id));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: samplepics GUIDE.txt OUTDIR\n";
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EnsureRuntimeDir();
    QGuiApplication app(argc, argv);
    std::ifstream in(argv[1]);
    std::string line;
    int made = 0;
    // The topic lines as the viewer reads them: after the header, up to the
    // end of the table.
    for (std::size_t index = 0; std::getline(in, line); ++index) {
        const guide::TableLine kind = guide::TableLineKind(index, line.c_str());
        if (kind == guide::TableLine::Header) continue;
        guide::TopicFields fields;
        if (kind == guide::TableLine::EndOfTable || guide::ParseTopicLine(line.c_str(), fields) < guide::kTopicLineFields) break;
        std::string file = fields.picture, ext;
        const auto dot = file.rfind('.');
        if (dot != std::string::npos) ext = file.substr(dot + 1);
        for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string path = std::string(argv[2]) + "/" + file;
        std::string title = fields.title;
        title.erase(title.find_last_not_of(' ') + 1);
        if (!SavePicture(Draw(fields.id, fields.level, title, ext == "JPG"), path, ext)) {
            std::cerr << "samplepics: " << path << ": cannot be written\n";
            return 1;
        }
        ++made;
    }
    return made > 0 ? 0 : 1;
}
