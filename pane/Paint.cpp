// The paint cycle: screen regions, fresh box tables, white regions and boxes.
#include "pane/DrawPane.h"
#include "view/Numbers.h"
#include "toolkit/StartTrace.h"
#include "toolkit/zDialogs.h"

namespace {
const char* const kFirstPaintNotice =
    "Welcome to KORVAL, the viewer of visual topic guides.\n"
    "Choose File / Open to open a guide (a .kvl file).\n"
    "Point at a coloured box to see the topics under it.\n"
    "Press a box to read its text and see its picture.\n"
    "From the keys: the arrows move between the boxes, Return opens one, Tab reads its text, F10 opens the menus.";
}  // namespace

// The event is never read, so SelectTopic can pass null to have the boxes laid out before any
// paint has come.
int DrawPane::draw(zDrawEvt*) {
    if (FirstPaint == 1) StartMark("first paint begins");
    // Holds the changes noted below until this returns, after the canvas is unlocked, so listeners
    // get one report for the whole paint.
    Telling told(this);
    zDisplay* d = canvas();
    d->lock();
    zRect OurR;
    d->getVisible(OurR);
    SetRegions(OurR);
    // Must follow SetRegions, which takes the visible size, and precede the drawing of the boxes,
    // which uses the fresh tables.
    LayOutBoxes();
    Tell(PaneReport::Boxes | PaneReport::Highlight);

    auto* OurBrush = new zBrush(zColor(255, 255, 255));
    d->pushBrush(OurBrush);
    if (SpecialImage != 1) {
        PictureOnScreen = false;
        HDC dc = d->hDC();
        Rectangle(dc, Trunc16(ScreenLeft), Trunc16(ScreenTop), Trunc16(ScreenWidth), Trunc16(ScreenHeight));
        // Rectangle takes right and bottom edges, not a size: TextX 100 with TextW 200 passes 300.
        // The sum is made in double, then cut to 16 bits.
        Rectangle(dc, Trunc16(TextX), Trunc16(TextY), Trunc16(static_cast<double>(TextX) + TextW),
                  Trunc16(static_cast<double>(TextY) + TextH));
        Rectangle(dc, Trunc16(PictX), Trunc16(PictY), Trunc16(static_cast<double>(PictX) + PictW),
                  Trunc16(static_cast<double>(PictY) + PictH));
    }
    delete d->popBrush();

    DrawBoxesTop();
    DrawBoxesLevel3();

    if (FirstPaint == 1) {
        StartMark("first paint drawn");
        if (!NoNotice) {
            zMessage notice(this, kFirstPaintNotice, "KORVAL (R)", 0);
        }
        // Cleared only after the notice has been answered, so the history setup and Painted come
        // once, on the first paint.
        FirstPaint = 0;
        InitWhereArray();
        Tell(PaneReport::Painted);
    }
    d->unlock();
    return 1;
}

int DrawPane::size(zSizeEvt*) {
    canvas()->setDirty(1);
    return 1;
}
