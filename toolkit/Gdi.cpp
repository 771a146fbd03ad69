/*
 * Draws boxes, text and lines with a device context's painter, reading brush, pen and font from
 * its display at each call. The background mode and the current position live in the context and
 * last from call to call: MoveTo sets where the next LineTo starts, and LineTo leaves the position
 * at its end. A null context makes these calls return 0 and do nothing.
 */
#include "toolkit/Gdi.h"

#include <memory>
#include <vector>

#include "toolkit/Charset.h"
#include "toolkit/Fonts.h"
#include "toolkit/zDisplay.h"

HGDIOBJ GetStockObject(int id) {
    static const zStockObject systemFont{SYSTEM_FONT};
    static const zStockObject systemFixedFont{SYSTEM_FIXED_FONT};
    switch (id) {
        case SYSTEM_FONT:
            return &systemFont;
        case SYSTEM_FIXED_FONT:
            return &systemFixedFont;
        default:
            return nullptr;
    }
}

static QColor ToQColor(const zColor& c) { return QColor(c.red, c.green, c.blue); }

int Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (dc == nullptr) return 0;
    // An empty or inverted rectangle draws nothing but still counts as success.
    if (right <= left || bottom <= top) return 1;
    QPainter& p = dc->painter;
    const zBrush& brush = dc->display->currentBrush();
    const zPen& pen = dc->display->currentPen();
    const int w = right - left;
    const int h = bottom - top;
    p.fillRect(left, top, w, h, ToQColor(brush.color()));
    // Outline, inside the rectangle; a border wider than half the box fills it.
    const int bw = pen.width();
    if (bw <= 0) return 1;
    const QColor pc = ToQColor(pen.color());
    // A pen 5 wide on a box 3 wide gives bx = 3, so the side strips never leave the box.
    const int bx = std::min(bw, w);
    const int by = std::min(bw, h);
    p.fillRect(left, top, w, by, pc);
    p.fillRect(left, bottom - by, w, by, pc);
    p.fillRect(left, top, bx, h, pc);
    p.fillRect(right - bx, top, bx, h, pc);
    return 1;
}

int TextOut(HDC dc, int x, int y, const char* text, int count) {
    if (dc == nullptr || text == nullptr || count <= 0) return 0;
    QPainter& p = dc->painter;
    const QString s = ShownText(text, count);
    const QFont font = dc->display->currentFont().qfont();
    p.setFont(font);
    const TextMeasure& m = TextMeasure::of(font);
    // The white cell goes down before the text, which it would otherwise cover.
    if (dc->bkMode == OPAQUE) {
        p.fillRect(x, y, m.width(text, static_cast<std::size_t>(count)), m.height(), Qt::white);
    }
    p.setPen(Qt::black);
    // drawText wants the baseline, so adding the ascent makes y the top of the cell.
    p.drawText(x, y + m.ascent(), s);
    return 1;
}

int SetBkMode(HDC dc, int mode) {
    if (dc == nullptr) return 0;
    const int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

int MoveTo(HDC dc, int x, int y) {
    if (dc == nullptr) return 0;
    dc->position = QPoint(x, y);
    return 1;
}

int LineTo(HDC dc, int x, int y) {
    if (dc == nullptr) return 0;
    const QPoint from = dc->position;
    const QPoint to(x, y);
    const QColor pc = ToQColor(dc->display->currentPen().color());
    const int width = std::max(1, dc->display->currentPen().width());
    QPainter& p = dc->painter;
    // Equal points end up here with a length of 0, which keeps the division by steps below from
    // meeting zero.
    if (from.x() == to.x()) {
        const int len = std::abs(to.y() - from.y());
        // The end point is left out in both directions: 2 to 5 fills rows 2 to 4, while 5 to 2
        // starts at 3 and fills rows 3 to 5.
        p.fillRect(from.x(), to.y() > from.y() ? from.y() : to.y() + 1, width, len, pc);
    } else if (from.y() == to.y()) {
        const int len = std::abs(to.x() - from.x());
        p.fillRect(to.x() > from.x() ? from.x() : to.x() + 1, from.y(), len, width, pc);
    } else {
        // A sloped line: drawn aliased, stopping one step short of its end.
        const QPointF d = QPointF(to - from);
        const double steps = std::max(std::abs(d.x()), std::abs(d.y()));
        // From (0,0) to (4,2), steps is 4 and the line is drawn to (3,1.5).
        const QPointF last = QPointF(from) + d * ((steps - 1) / steps);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(pc, width));
        p.drawLine(QPointF(from), last);
        p.restore();
    }
    dc->position = to;
    return 1;
}
