/*
 * Draws one icon from a shared table of boxes on a 64-unit grid, as pixels or as SVG text. Both
 * functions walk the table in order and paint each box black with a smaller coloured one on top,
 * so a change to the table reaches both.
 */
#include "app/AppIcon.h"

#include <QPainter>
#include <cstdio>

namespace {

// A tall red box, three second-level boxes beside it and a strip of children.
struct IconBox {
    int l, t, r, b;
    unsigned rgb;
};
constexpr IconBox kBoxes[] = {
    {2, 2, 16, 62, 0xFF0000},  {16, 2, 38, 22, 0x00FFFF},  {16, 22, 38, 42, 0xFFFF00},
    {16, 42, 38, 62, 0xFF00FF}, {38, 2, 62, 17, 0xFFFF00}, {38, 17, 62, 32, 0xFFFF00},
    {38, 32, 62, 47, 0xFFFF00}, {38, 47, 62, 62, 0xFFFF00},
};
constexpr int kBorder = 2;

}  // namespace

QImage AppIconImage(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is cleared before painting.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(size / 64.0, size / 64.0);
    for (const IconBox& b : kBoxes) {
        p.fillRect(QRectF(b.l, b.t, b.r - b.l, b.b - b.t), Qt::black);
        // The first box is 14 by 60 in black at (2, 2), then 10 by 56 in red at (4, 4).
        p.fillRect(QRectF(b.l + kBorder, b.t + kBorder, b.r - b.l - 2 * kBorder, b.b - b.t - 2 * kBorder),
                   QColor::fromRgb(b.rgb));
    }
    return img;
}

std::string AppIconSvg() {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n";
    // With two-digit coordinates the pair of lines takes 124 characters; snprintf would cut a pair
    // that did not fit.
    char line[200];
    for (const IconBox& b : kBoxes) {
        std::snprintf(line, sizeof line,
                      "  <rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#000000\"/>\n"
                      "  <rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%06X\"/>\n",
                      b.l, b.t, b.r - b.l, b.b - b.t, b.l + kBorder, b.t + kBorder, b.r - b.l - 2 * kBorder,
                      b.b - b.t - 2 * kBorder, b.rgb);
        svg += line;
    }
    return svg + "</svg>\n";
}
