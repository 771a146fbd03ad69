#include "pane/DrawPane.h"

#include "imagelib/imagelib.h"
#include "topics/MyTextPane.h"

DrawPane::DrawPane(zWindow* dad, zSizer* s, std::uint32_t style_) : zPane(dad, s, style_) {
    InitPane();
}

void DrawPane::InitPane() {
    // The view's fields start as a view with nothing open gives them
    // (GuideView's constructor); the pane's own are set here.
    OrigCursor = cursor();
    for (int i = 0; i < kPaneColourCount; ++i) {
        const PaneColourValue& c = PaneColourValues()[i];
        this->*c.field = zColor(c.red, c.green, c.blue);
    }
}

void DrawPane::CloseTextPane() {
    if (HaveTextPane == 1) {
        delete WordPane;
        WordPane = nullptr;
        HaveTextPane = 0;
        TellNow(PaneReport::Topic);
    }
}

void DrawPane::ClearPane(zString NewFileName) {
    Telling told(this);
    CloseTextPane();
    ReadGuide(NewFileName);
    ExpandImage = 0;
    SpecialImage = 0;
    WhereImage = 0;
    WhereFocus = 0;
    // No view shows the picture enlarged now, and no box of the old guide is rested on.
    if (hdib >= 0) Pictures.endEnlarged(hdib);
    StopResting();
    Pictures.cancelPrepare();
    Tell(PaneReport::Guide | PaneReport::Boxes | PaneReport::Highlight | PaneReport::View);
}

DrawPane::~DrawPane() {
    // First, while the tables it reports from still stand: whoever was told
    // of the text pane hears that it is gone.
    CloseTextPane();
    canvas()->popFont();
    for (int i = 1; i <= NumWhere; ++i) Pictures.DeleteThumbnail(WhereArray[i].WhereHddb);
    if (hdib >= 0) Pictures.IMG_DELETE_BITMAP(hdib);
    // The view's tables go with the view.
}
