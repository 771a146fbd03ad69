// Draws the pictures of a sample guide: one picture per topic line, named as
// the guide names it (in lower case, as a Unix folder holds a guide written on
// DOS), in the format its extension gives.
#include <Magick++.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool SavePicture(const QImage& img, const std::string& path, const std::string& ext) {
    if (ext == "PCX") {
        Magick::Image out;
        out.read(static_cast<unsigned>(img.width()), static_cast<unsigned>(img.height()), "BGRA",
                 Magick::CharPixel, img.convertToFormat(QImage::Format_ARGB32).constBits());
        out.matte(false);
        out.write("PCX:" + path);
        return true;
    }
    const char* fmt = ext == "JPG" ? "JPEG" : ext.c_str();
    return img.save(QString::fromStdString(path), fmt, 90);
}

QImage Draw(int id, int level, const std::string& title) {
    QImage img(320, 240, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = QColor::fromHsv((id * 47) % 360, 150, 230);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, base.lighter(130));
    sky.setColorAt(1, base.darker(160));
    p.fillRect(img.rect(), sky);
    p.setPen(QPen(Qt::black, 3));
    p.setBrush(QColor::fromHsv((id * 47 + 180) % 360, 200, 240));
    if (level == 1) {
        p.drawEllipse(QPointF(160, 110), 70, 70);
    } else if (level == 2) {
        p.drawRoundedRect(QRectF(80, 50, 160, 120), 12, 12);
    } else {
        QPainterPath tri;
        tri.moveTo(160, 40);
        tri.lineTo(250, 180);
        tri.lineTo(70, 180);
        tri.closeSubpath();
        p.drawPath(tri);
    }
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    QString text = QString::fromLatin1(title.c_str()).trimmed();
    text.replace(QStringLiteral("-@"), QString()).replace(QLatin1Char('@'), QLatin1Char(' '));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 190, 320, 44), Qt::AlignCenter, text);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: samplepics GUIDE.txt OUTDIR\n";
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    Magick::InitializeMagick(nullptr);
    std::ifstream in(argv[1]);
    std::string line;
    std::getline(in, line);  // header
    int made = 0;
    while (std::getline(in, line)) {
        int id = 0, child = 0, level = 0, consumed = 0;
        char name[100];
        if (std::sscanf(line.c_str(), "%d %d %d %99s %n", &id, &child, &level, name, &consumed) < 4) break;
        if (id == 9999) break;
        std::string file = name, ext;
        const auto dot = file.rfind('.');
        if (dot != std::string::npos) ext = file.substr(dot + 1);
        for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string path = std::string(argv[2]) + "/" + file;
        if (!SavePicture(Draw(id, level, line.substr(static_cast<std::size_t>(consumed))), path, ext)) {
            std::cerr << "samplepics: " << path << ": cannot be written\n";
            return 1;
        }
        ++made;
    }
    return made > 0 ? 0 : 1;
}
