/*
 * Draws boxes, text and lines through the QPainter of a device context, taking pen, brush and font
 * from the display the context points to. Lines start at a position stored in the context, which
 * each line moves on to its end. Bitmaps live apart from this in one table of the process: a
 * handle is an index into it, and an emptied slot is taken again by a later bitmap.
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
    // Without the limit a wide pen would paint outside the box: with w = 3 and a pen of 5, bx is 3
    // and the strip covers just the box.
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
    if (dc->bkMode == OPAQUE) {
        p.fillRect(x, y, m.width(text, static_cast<std::size_t>(count)), m.height(), Qt::white);
    }
    p.setPen(Qt::black);
    // drawText wants the baseline, while the caller gives the top of the cell.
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
    // Equal points end up here with a length of 0, so nothing is drawn and steps below is never 0.
    if (from.x() == to.x()) {
        const int len = std::abs(to.y() - from.y());
        // The start pixel is drawn and the end pixel is not, in both directions: from y = 10 to y
        // = 4 this fills the 6 rows 5 to 10.
        p.fillRect(from.x(), to.y() > from.y() ? from.y() : to.y() + 1, width, len, pc);
    } else if (from.y() == to.y()) {
        const int len = std::abs(to.x() - from.x());
        p.fillRect(to.x() > from.x() ? from.x() : to.x() + 1, from.y(), len, width, pc);
    } else {
        // A sloped line: drawn aliased, stopping one step short of its end.
        const QPointF d = QPointF(to - from);
        const double steps = std::max(std::abs(d.x()), std::abs(d.y()));
        // From (0, 0) to (4, 2) there are 4 steps, so the last point is (3, 1.5).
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

namespace {
struct BitmapEntry {
    QImage image;
    QImage content;  // a thumbnail's picture without its white ground
    int ratio = 1;   // device pixels of a logical pixel
};

std::vector<std::unique_ptr<BitmapEntry>>& Bitmaps() {
    static std::vector<std::unique_ptr<BitmapEntry>> table;
    return table;
}

BitmapEntry* Entry(HBITMAP handle) {
    auto& table = Bitmaps();
    if (handle < 0 || static_cast<std::size_t>(handle) >= table.size()) return nullptr;
    return table[handle].get();
}

// Takes the first empty slot, so a handle can come back for another bitmap after DeleteObject. The
// table stops at 32767 slots, which keeps the highest handle, 32766, within 16 bits; past that the
// entry is freed and the result is -1.
HBITMAP Store(std::unique_ptr<BitmapEntry> entry) {
    auto& table = Bitmaps();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = std::move(entry);
            return static_cast<HBITMAP>(i);
        }
    }
    if (table.size() >= 32767) return -1;
    table.push_back(std::move(entry));
    return static_cast<HBITMAP>(table.size() - 1);
}

QImage FitOnWhite(const QImage& content, int w, int h, int ratio) {
    QImage out(std::max(1, w) * ratio, std::max(1, h) * ratio, QImage::Format_RGB32);
    out.fill(Qt::white);
    if (content.isNull()) return out;
    // At ratio 2, content of 200 x 100 for a 50 x 50 thumbnail gets a 100 x 100 image, is fitted
    // to 100 x 50 and starts at (0, 25). A very flat picture keeps at least one pixel a side.
    const QSize fitted = content.size().scaled(out.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QPainter p(&out);
    const QPoint at((out.width() - fitted.width()) / 2, (out.height() - fitted.height()) / 2);
    if (fitted == content.size()) {
        p.drawImage(at, content);
    } else {
        p.drawImage(at, content.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    p.end();
    // Set after the painting, which counts in device pixels; set earlier, it would make the
    // painter scale its coordinates by the ratio.
    out.setDevicePixelRatio(ratio);
    return out;
}
}  // namespace

HBITMAP CreateThumbnailObject(QImage content, int w, int h, int ratio) {
    auto entry = std::make_unique<BitmapEntry>();
    entry->ratio = std::max(1, ratio);
    entry->image = FitOnWhite(content, w, h, entry->ratio);
    entry->content = std::move(content);
    return Store(std::move(entry));
}

void RefitBitmapObject(HBITMAP handle, int w, int h) {
    BitmapEntry* e = Entry(handle);
    if (e == nullptr || w <= 0 || h <= 0 || e->image.deviceIndependentSize() == QSizeF(w, h)) return;
    // Fitting from the kept content, not from the last image, keeps the detail through repeated
    // resizing.
    e->image = e->content.isNull() ? e->image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   : FitOnWhite(e->content, w, h, e->ratio);
}

const QImage* BitmapObject(HBITMAP handle) {
    BitmapEntry* e = Entry(handle);
    // Entries are on the heap, so the pointer holds while the table grows and ends with
    // DeleteObject; a refit changes the image behind it.
    return e != nullptr ? &e->image : nullptr;
}

int DeleteObject(HBITMAP handle) {
    auto& table = Bitmaps();
    if (handle < 0 || static_cast<std::size_t>(handle) >= table.size() || !table[handle]) return 0;
    // The slot is emptied, not erased, so that the other handles keep their index.
    table[handle].reset();
    return 1;
}

int BitmapObjectCount() {
    int n = 0;
    for (const auto& b : Bitmaps()) n += b ? 1 : 0;
    return n;
}
