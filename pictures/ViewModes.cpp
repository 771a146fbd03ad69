// The picture size commands and the view they leave the pane in.
#include <utility>

#include "imagelib/imagelib.h"
#include "pane/DrawPane.h"
#include "view/Numbers.h"

int DrawPane::MakeImageNormal(zEvent*) {
    if (ExpandImage != 1) return 1;
    Telling told(this);
    Tell(PaneReport::View);
    ExpandImage = 0;
    SpecialImage = 0;
    // The copy read for the whole pane is dropped: the one kept for the
    // picture area serves again (read again if the area grew meanwhile).
    if (hdib >= 0) {
        Pictures.endEnlarged(hdib);
        Pictures.fitDisplay(hdib);
    }
    RedrawLastTopic();
    // The box highlighted before the picture was expanded, highlighted again.
    zDisplay* d = canvas();
    d->lock();
    const int16 before = std::exchange(HighlightBeforeExpand, int16{-1});
    if (KeysDriving) HighlightTopic(before);
    d->unlock();
    Announcement = QStringLiteral("Normal Image Size");
    return 1;
}

void DrawPane::RedrawLastTopic() {
    zDisplay* d = canvas();
    d->lock();
    draw(nullptr);
    FillTextBuffer(LastTextId);
    GetImageArea();
    DisplayImageFast(Trunc16(PictX), Trunc16(PictY), Trunc16(PictW), Trunc16(PictH));
    d->unlock();
}

int DrawPane::MakeImageExpand(zEvent*) {
    if (ExpandImage != 0 || hdib < 0) return 1;
    Telling told(this);
    Tell(PaneReport::View);
    ExpandImage = 1;
    SpecialImage = 1;
    HighlightBeforeExpand = SaveYb != 0 ? Trunc16(SaveId) : int16{-1};
    Announcement = QStringLiteral("Expanded Image");
    CloseTextPane();
    zRect OurR;
    zDisplay* d = canvas();
    d->lock();
    d->getVisible(OurR);
    // Read again for the whole pane where the copy kept for the area is smaller.
    EnlargeHeldPicture(OurR);
    DisplayImageFast(OurR.left, OurR.top, static_cast<int16>(OurR.right - OurR.left),
                     static_cast<int16>(OurR.bottom - OurR.top));
    d->unlock();
    return 1;
}
