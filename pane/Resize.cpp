// Following a resize: the pane keeps showing what it showed, at the new size.
#include "imagelib/imagelib.h"
#include "pane/DrawPane.h"
#include "pane/Numbers.h"

#include <QScrollBar>
#include <QWidget>

#include "topics/MyTextPane.h"

void DrawPane::resizeStarts() {
    // Pictures are kept at the size of the picture area, in device pixels.
    if (QWidget* w = widget()) KeepPicturesForArea(w->width(), w->height());
    // Several size changes may come before one repaint: the first one knows.
    if (FirstPaint == 0 && SaveYb != 0) HighlightBeforeResize = Trunc16(SaveId);
}

void DrawPane::resizeRepainted() {
    Telling told(this);
    FollowResize();
    HighlightBeforeResize = -1;
}

void DrawPane::FollowResize() {
    if (FirstPaint == 1) return;
    zDisplay* d = canvas();
    d->lock();
    RelayWhereCells();
    // A picture kept for a smaller area is read again for this one; a
    // smaller area is drawn from the one kept.
    if (hdib >= 0 && !(WhereImage != 1 && ExpandImage == 1)) {
        setCursor(zCursor(IDC_WAIT));
        IMG_FitDisplay(hdib);
        setCursor(OrigCursor);
    }
    if (WhereImage == 1) {
        WhereBeen(nullptr);
    } else if (ExpandImage == 1) {
        zRect OurR;
        d->getVisible(OurR);
        EnlargeHeldPicture(OurR);
        DrawHeldPicture(OurR.left, OurR.top, OurR.width(), OurR.height());
    } else {
        if (HaveTextPane == 1) {
            FillTextBuffer(LastTextId);
            GetImageArea();
            DrawHeldPicture(Trunc16(PictX), Trunc16(PictY), Trunc16(PictW), Trunc16(PictH));
        }
        if (HighlightBeforeResize >= 0) {
            // The box of that topic in the new layout, highlighted as the
            // pointer highlights it; nothing is selected.
            const int16 button = LeftButtonDown;
            LeftButtonDown = 0;
            bool found = false;
            for (const auto& [table, count] : {std::pair{BoxesTop, NumBoxesTop}, std::pair{BoxesLevel3, NumBoxesLevel3}}) {
                for (int i = 1; i <= count && !found; ++i) {
                    const Box b = table[i];
                    if (b.BoxId != HighlightBeforeResize) continue;
                    AllOneBox(b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb, b.BoxId, b.BoxColor, b.BoxFileName, b.BoxTitle);
                    found = true;
                }
            }
            LeftButtonDown = button;
        }
    }
    d->unlock();
}

void DrawPane::RelayWhereCells() {
    PlaceWhereCells();
    for (int k = 1; k <= NumWhere; ++k) {
        RefitBitmapObject(WhereArray[k].WhereHddb, Trunc16(WhereBoxWidth), Trunc16(WhereBoxHeight));
    }
}

void DrawPane::TextSizeChanged() {
    if (HaveTextPane != 1 || WordPane == nullptr) return;
    Telling told(this);
    // The reading place: the first row in view, as a share of all the rows.
    const double rows = static_cast<double>(WordPane->rows().size());
    const double place = rows > 0 ? WordPane->scrollBar()->value() / rows : 0.0;
    zDisplay* d = canvas();
    d->lock();
    FillTextBuffer(LastTextId);
    d->unlock();
    WordPane->updateScrollRange();
    WordPane->scrollBar()->setValue(static_cast<int>(std::lround(place * static_cast<double>(WordPane->rows().size()))));
}
