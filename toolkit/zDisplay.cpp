#include "toolkit/zDisplay.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <QTimer>
#include <QWidget>

#include "toolkit/Fonts.h"
#include "toolkit/SurfacePixels.h"
#include "toolkit/zWindow.h"

zFont::zFont(HGDIOBJ stock, bool) {
    font_ = (stock != nullptr && stock->id == SYSTEM_FIXED_FONT) ? SystemFixedFont() : SystemFont();
}

zDisplay::zDisplay(zPane* owner) : owner_(owner), surface_(1, 1, QImage::Format_RGB32) { surface_.fill(Qt::white); }

zDisplay::~zDisplay() {
    if (dc_) dc_->painter.end();
}

void zDisplay::lock() {
    if (locks_ == 0) makeHeldSurface();
    if (locks_++ > 0) return;
    dc_ = std::make_unique<zDC>();
    dc_->display = this;
    dc_->painter.begin(&surface_);
    dc_->bkMode = textMode_;
    // Show the surface as it is drawn, also while a modal loop runs inside a lock.
    if (QWidget* w = owner_->widget()) w->update();
}

void zDisplay::unlock() {
    if (locks_ == 0) return;
    if (--locks_ > 0) return;
    dc_->painter.end();
    dc_.reset();
    QWidget* w = owner_->widget();
    // The resize goes before the repaint, so that the pane draws on a surface of the new size. It
    // has to wait until the painter has ended, because resizeSurface replaces the image it painted
    // on.
    if (resizePending_) {
        resizePending_ = false;
        if (w) resizeSurface(w->width(), w->height());
    }
    if (w) w->update();
    if (dirtyPending_) {
        dirtyPending_ = false;
        setDirty(dirtyErase_ ? 1 : 0);
    }
}

void zDisplay::pushBrush(zBrush* b) { brushes_.push_back(b); }
zBrush* zDisplay::popBrush() {
    if (brushes_.empty()) return nullptr;
    zBrush* b = brushes_.back();
    brushes_.pop_back();
    return b;
}
void zDisplay::pushPen(zPen* p) { pens_.push_back(p); }
zPen* zDisplay::popPen() {
    if (pens_.empty()) return nullptr;
    zPen* p = pens_.back();
    pens_.pop_back();
    return p;
}
void zDisplay::pushFont(zFont* f) { fonts_.push_back(f); }
zFont* zDisplay::popFont() {
    if (fonts_.empty()) return nullptr;
    zFont* f = fonts_.back();
    fonts_.pop_back();
    return f;
}

const zBrush& zDisplay::currentBrush() const {
    static const zBrush white(zColor(255, 255, 255));
    return brushes_.empty() ? white : *brushes_.back();
}
const zPen& zDisplay::currentPen() const {
    static const zPen black;
    return pens_.empty() ? black : *pens_.back();
}
const zFont& zDisplay::currentFont() const {
    static const zFont system(GetStockObject(SYSTEM_FONT));
    return fonts_.empty() ? system : *fonts_.back();
}

void zDisplay::getVisible(zRect& r) {
    QWidget* w = owner_->widget();
    if (w == nullptr) return;
    r.left = 0;
    r.top = 0;
    r.right = static_cast<std::int16_t>(w->width());
    r.bottom = static_cast<std::int16_t>(w->height());
}

zDimension zDisplay::getTextDim(const char* text, int len) {
    if (text == nullptr) return {};
    const std::size_t n = len > 0 ? static_cast<std::size_t>(len) : std::strlen(text);
    const TextMeasure& m = TextMeasure::of(currentFont().qfont());
    return {m.width(text, n), m.height()};
}

void zDisplay::setDirty(int erase) {
    // An erase stays asked for until a repaint is delivered: setDirty(1) followed by setDirty(0)
    // still clears the surface.
    dirtyErase_ = dirtyErase_ || erase != 0;
    if (held_) return;  // the first paint, on release, repaints everything
    if (dirtyScheduled_) return;
    QWidget* w = owner_->widget();
    if (w == nullptr) return;
    dirtyScheduled_ = true;
    QTimer::singleShot(0, w, [this] {
        // deliverPending may have drawn in the meantime; the flag is then down and this timer does
        // nothing.
        if (dirtyScheduled_) deliverDirty();
    });
}

void zDisplay::deliverPending() {
    // Not the first paint: it may raise a message box, which waits for the
    // event loop rather than for the event that asked.
    if (dirtyScheduled_ && locks_ == 0 && delivered_) deliverDirty();
}

void zDisplay::release(bool now) {
    if (!held_) return;
    held_ = false;
    followResize_ = false;
    if (!now) {
        setDirty(1);
        return;
    }
    dirtyErase_ = true;
    deliverDirty();
}

void zDisplay::deliverDirty() {
    dirtyScheduled_ = false;
    if (locks_ > 0) {
        dirtyPending_ = true;
        return;
    }
    makeHeldSurface();
    if (dirtyErase_) surface_.fill(Qt::white);
    dirtyErase_ = false;
    owner_->draw(nullptr);
    delivered_ = true;
    if (followResize_) {
        followResize_ = false;
        owner_->resizeRepainted();
    }
    if (QWidget* w = owner_->widget()) w->update();
}

void zDisplay::makeHeldSurface() {
    if (!heldSize_ || locks_ > 0) return;
    heldSize_ = false;
    makeSurface(heldW_, heldH_);
}

void zDisplay::resizeSurface(int w, int h) {
    if (locks_ > 0) {
        resizePending_ = true;
        return;
    }
    if (held_) {
        heldSize_ = true;
        heldW_ = w;
        heldH_ = h;
        return;
    }
    makeSurface(w, h);
}

namespace {

// Lays the rows of an image of ow x oh pixels out again for one of nw x nh in
// the same memory (four bytes a pixel, rows without padding): what each row
// held stays at its place, and what the new size adds is white.
void Relayout(unsigned char* d, int ow, int oh, int nw, int nh) {
    const std::size_t os = static_cast<std::size_t>(ow) * 4, ns = static_cast<std::size_t>(nw) * 4;
    const int rows = std::min(oh, nh);
    const std::size_t keep = std::min(os, ns);
    // Narrower rows move towards the start, from the top; wider ones away
    // from it, from the bottom: no row is written before it has been read.
    if (ns <= os) {
        for (int y = 0; y < rows; ++y) std::memmove(d + y * ns, d + y * os, keep);
    } else {
        for (int y = rows - 1; y >= 0; --y) std::memmove(d + y * ns, d + y * os, keep);
        for (int y = 0; y < rows; ++y) std::memset(d + y * ns + os, 0xFF, ns - os);
    }
    if (nh > rows) std::memset(d + rows * ns, 0xFF, static_cast<std::size_t>(nh - rows) * ns);
}

}  // namespace

void zDisplay::makeSurface(int w, int h) {
    // N by N device pixels for each logical pixel of the pane.
    const QWidget* widget = owner_->widget();
    const int n = widget != nullptr ? std::max(1, static_cast<int>(std::lround(widget->devicePixelRatioF()))) : 1;
    const int width = std::max(1, w) * n, height = std::max(1, h) * n;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (pixels_ != nullptr && bytes <= pixels_->size() && surface_.isDetached()) {
        // The new size fits in the pixels the surface has: laid out again in them.
        Relayout(pixels_->data(), surface_.width(), surface_.height(), width, height);
        QImage next = ImageOn(pixels_, width, height);
        next.setDevicePixelRatio(n);
        surface_ = std::move(next);
        return;
    }
    std::shared_ptr<SurfacePixels> pixels = TakeReservedPixels(bytes);  // white already
    const bool white = pixels != nullptr;
    if (pixels == nullptr) pixels = SurfacePixels::Make(bytes);
    QImage next = pixels != nullptr ? ImageOn(pixels, width, height) : QImage(width, height, QImage::Format_RGB32);
    if (!white) next.fill(Qt::white);
    next.setDevicePixelRatio(n);
    if (!surface_.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, surface_);
    }
    surface_ = std::move(next);
    pixels_ = std::move(pixels);
}
