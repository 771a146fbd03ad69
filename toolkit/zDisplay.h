// The drawing surface of a pane: a backing image that code may draw on at any
// time, with nested locks and the brush, pen and font stacks.
#pragma once

#include <QFont>
#include <QImage>
#include <memory>
#include <vector>

#include "toolkit/Gdi.h"
#include "toolkit/zTypes.h"

class zBrush {
public:
    explicit zBrush(zColor c) : color_(c) {}
    zColor color() const { return color_; }

private:
    zColor color_;
};

enum PenStyle { Solid, InsideFrame };

// Outlines are always drawn inside the rectangle; for the one-pixel pens the
// viewer uses as plain pens this is the same as a centred pen.
class zPen {
public:
    explicit zPen(zColor c = zColor(0, 0, 0), PenStyle style = Solid, int width = 1)
        : color_(c), style_(style), width_(width) {}
    zColor color() const { return color_; }
    PenStyle style() const { return style_; }
    int width() const { return width_; }

private:
    zColor color_;
    PenStyle style_;
    int width_;
};

class zFont {
public:
    // A font object for a stock font. Stock or not, destroying it releases
    // nothing but the object: the second argument changes nothing here.
    explicit zFont(HGDIOBJ stock, bool /*isStock*/ = true);
    QFont qfont() const { return font_; }

private:
    QFont font_;
};

class zPane;
class SurfacePixels;

class zDisplay {
public:
    explicit zDisplay(zPane* owner);
    virtual ~zDisplay();
    zDisplay(const zDisplay&) = delete;
    zDisplay& operator=(const zDisplay&) = delete;

    // Locks nest; the outermost lock opens the device context, the outermost
    // unlock closes it and shows what was drawn.
    void lock();
    void unlock();
    HDC hDC() const { return dc_.get(); }

    void pushBrush(zBrush* b);
    zBrush* popBrush();
    void pushPen(zPen* p);
    zPen* popPen();
    void pushFont(zFont* f);
    zFont* popFont();

    const zBrush& currentBrush() const;
    const zPen& currentPen() const;
    const zFont& currentFont() const;

    // Text background mode applied to the device context on every lock.
    void textMode(int mode) { textMode_ = mode; }
    int textMode() const { return textMode_; }

    // The pane's client rectangle; left and top 0.
    virtual void getVisible(zRect& r);
    // Extent of text in the current font; len 0 means the whole string.
    zDimension getTextDim(const char* text, int len);
    // Asks for a repaint of the whole pane: delivered from the event loop,
    // coalesced, with the surface cleared to white first when erase is 1.
    void setDirty(int erase = 1);

    QImage& surface() { return surface_; }
    const QImage& surface() const { return surface_; }

private:
    friend class zPane;
    friend class PaneWidget;
    void resizeSurface(int w, int h);
    // The surface at the size last asked for while the paints were held.
    void makeHeldSurface();
    void makeSurface(int w, int h);
    void deliverDirty();
    // A repaint asked for and not yet delivered runs now, unless a lock is
    // open or the first paint has yet to be drawn.
    void deliverPending();
    // Paint requests are held until the pane is first shown at its final
    // size; the first paint then follows, at once when now is set (not from
    // within a show, where it is scheduled).
    void release(bool now = false);

    zPane* owner_;
    std::shared_ptr<SurfacePixels> pixels_;  // under surface_, when they are its own
    QImage surface_;
    int locks_ = 0;
    std::unique_ptr<zDC> dc_;
    std::vector<zBrush*> brushes_;
    std::vector<zPen*> pens_;
    std::vector<zFont*> fonts_;
    int textMode_ = OPAQUE;
    bool dirtyScheduled_ = false;
    bool dirtyPending_ = false;
    bool dirtyErase_ = false;
    bool resizePending_ = false;
    // Until the first paint the surface is only sized, not made: a new screen's
    // worth of pixels costs the kernel's first touch of every page, which
    // would otherwise hold the window's first showing back.
    bool heldSize_ = false;
    int heldW_ = 1, heldH_ = 1;
    bool held_ = true;
    bool delivered_ = false;  // a repaint has been drawn since the pane was shown
    bool followResize_ = false;
};

