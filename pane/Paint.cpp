// The paint cycle: screen regions, fresh box tables, white regions and boxes.
#include "pane/DrawPane.h"
#include "pane/Numbers.h"
#include "toolkit/zDialogs.h"

namespace {
// Shown by draw on the first paint only, and not at all once NoNotice is set.
const char* const kFirstPaintNotice =
    "Welcome to KORVAL, the viewer of visual topic guides.\n"
    "Choose File / Open to open a guide (a .kvl file).\n"
    "Point at a coloured box to see the topics under it.\n"
    "Press a box to read its text and see its picture.\n"
    "From the keys: the arrows move between the boxes, Return opens one, Tab reads its text, F10 opens the menus.";
}  // namespace

// The event is never read, so callers may pass null, as SelectTopic does to get boxes laid out
// before any paint. The Telling held here gathers the changes noted below into one report when
// draw returns.
int DrawPane::draw(zDrawEvt*) {
    Telling told(this);
    zDisplay* d = canvas();
    d->lock();
    zRect OurR;
    d->getVisible(OurR);
    ScreenRight = OurR.right;
    ScreenLeft = OurR.left;
    ScreenTop = OurR.top;
    ScreenBottom = OurR.bottom;
    ScreenWidth = ScreenRight - ScreenLeft;
    ScreenHeight = ScreenBottom - ScreenTop;

    // Region values are computed in double precision and kept as floats.
    const double w = ScreenWidth, h = ScreenHeight;
    // The right two thirds hold the picture above the text. A 900 by 600 pane at the origin gives
    // a picture area at (300, 0) of 600 by 400 and a text area at (300, 400) of 600 by 200.
    PictX = static_cast<float>(w / 3 + ScreenLeft);
    PictY = ScreenTop;
    PictW = static_cast<float>(w / 3 * 2);
    PictH = static_cast<float>(h / 3 * 2);
    TextX = PictX;
    TextY = static_cast<float>(h / 3 * 2 + ScreenTop);
    TextW = PictW;
    TextH = static_cast<float>(h / 3);
    TrangSmaller = 3;
    // Despite the names, TrangHeight is a third of the pane's width and TrangWidth is its full
    // height.
    TrangHeight = static_cast<float>(static_cast<double>(Trunc16(ScreenWidth)) / TrangSmaller);
    TrangStartY = ScreenTop;
    TrangWidth = ScreenHeight;
    TrangStartX = ScreenLeft;

    // Each paint replaces both tables, so a Box pointer kept from before it dangles.
    delete[] BoxesTop;
    delete[] BoxesLevel3;
    BoxesTop = new Box[kTableRecords]();
    BoxesLevel3 = new Box[kTableRecords]();

    InitTrang(Trunc16(TrangStartX), Trunc16(TrangStartY), Trunc16(TrangHeight), Trunc16(TrangWidth));
    AddBoxesTop();
    AddBoxesLevel3();
    Tell(PaneReport::Boxes | PaneReport::Highlight);

    auto* OurBrush = new zBrush(zColor(255, 255, 255));
    d->pushBrush(OurBrush);
    if (SpecialImage != 1) {
        // The white rectangles cover the picture, so it no longer counts as shown.
        PictureOnScreen = false;
        HDC dc = d->hDC();
        Rectangle(dc, Trunc16(ScreenLeft), Trunc16(ScreenTop), Trunc16(ScreenWidth), Trunc16(ScreenHeight));
        Rectangle(dc, Trunc16(TextX), Trunc16(TextY), Trunc16(static_cast<double>(TextX) + TextW),
                  Trunc16(static_cast<double>(TextY) + TextH));
        Rectangle(dc, Trunc16(PictX), Trunc16(PictY), Trunc16(static_cast<double>(PictX) + PictW),
                  Trunc16(static_cast<double>(PictY) + PictH));
    }
    delete d->popBrush();

    DrawBoxesTop();
    DrawBoxesLevel3();

    if (FirstPaint == 1) {
        if (!NoNotice) {
            zMessage notice(this, kFirstPaintNotice, "KORVAL (R)", 0);
        }
        FirstPaint = 0;
        InitWhereArray();
        Tell(PaneReport::Painted);
    }
    d->unlock();
    return 1;
}

// Nothing is laid out here; draw works out every region again from the visible area.
int DrawPane::size(zSizeEvt*) {
    canvas()->setDirty(1);
    return 1;
}
