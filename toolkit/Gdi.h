// The window-system drawing calls the viewer uses, on top of a display's surface.
//
// Pixel rules (no antialiasing for shapes):
//  - Rectangle(l, t, r, b) fills and outlines the pixels l..r-1 and t..b-1;
//    a pen of width w puts its w pixels inside that rectangle.
//  - LineTo draws up to but not including its end point and moves there.
//  - TextOut(x, y) puts the top left of the text cell at (x, y).
#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <cstdint>

class zDisplay;

// A device context: valid between the outermost lock and unlock of a display.
struct zDC {
    zDisplay* display = nullptr;
    QPainter painter;
    int bkMode = 2;  // OPAQUE
    QPoint position{0, 0};
};
using HDC = zDC*;

enum { TRANSPARENT = 1, OPAQUE = 2 };

// Stock objects.
enum { SYSTEM_FONT = 13, SYSTEM_FIXED_FONT = 16 };
struct zStockObject {
    int id;
};
using HGDIOBJ = const zStockObject*;
HGDIOBJ GetStockObject(int id);

int Rectangle(HDC dc, int left, int top, int right, int bottom);
int TextOut(HDC dc, int x, int y, const char* text, int count);
int SetBkMode(HDC dc, int mode);
int MoveTo(HDC dc, int x, int y);
int LineTo(HDC dc, int x, int y);

