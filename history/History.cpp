// The history grid: a thumbnail of every picture shown, and the way back to it.
#include "imagelib/imagelib.h"
#include "pane/DrawPane.h"
#include "view/Numbers.h"

void DrawPane::AddWhere(int16 hdib_, zString Name) {
    const int16 hddb = Pictures.IMG_DIB_TO_DDB(hdib_, Trunc16(WhereBoxWidth), Trunc16(WhereBoxHeight));
    // With all 35 cells full the oldest one's thumbnail goes.
    Pictures.DeleteThumbnail(RecordWhere(hddb, std::move(Name)));
}

int DrawPane::WhereBeen(zEvent*) {
    Telling told(this);
    Tell(PaneReport::View);
    zDisplay* d = canvas();
    d->lock();
    CloseTextPane();
    setCursor(zCursor(IDC_WAIT));
    StopResting();
    // The grid covers an expanded picture: its copy for the whole pane goes.
    if (hdib >= 0) Pictures.endEnlarged(hdib);
    WhereImage = 1;
    SpecialImage = 1;
    PictureOnScreen = false;
    auto* OurBrush = new zBrush(zColor(255, 255, 255));
    d->pushBrush(OurBrush);
    Rectangle(d->hDC(), Trunc16(ScreenLeft), Trunc16(ScreenTop), Trunc16(ScreenWidth), Trunc16(ScreenHeight));
    DC = d->hDC();
    for (int i = 1; i <= NumWhere; ++i) {
        Pictures.IMG_DISPLAY_DDB(WhereArray[i].WhereHddb, DC, WhereArray[i].WhereX, WhereArray[i].WhereY);
    }
    for (int i = 1; i <= MaxWhere; ++i) {
        const float x = WhereArray[i].WhereX;
        const float y = WhereArray[i].WhereY;
        MoveTo(DC, Trunc16(x), Trunc16(y));
        LineTo(DC, Trunc16(x), Trunc16(y + WhereBoxHeight));
        LineTo(DC, Trunc16(x + WhereBoxWidth), Trunc16(y + WhereBoxHeight));
        LineTo(DC, Trunc16(x + WhereBoxWidth), Trunc16(y));
        LineTo(DC, Trunc16(x), Trunc16(y));
    }
    delete d->popBrush();
    if (WhereFocus > 0) DrawWhereCell(WhereFocus);
    setCursor(OrigCursor);
    d->unlock();
    return 1;
}

void DrawPane::WhereButtonDown(const zMouseClickEvt* be) {
    const int16 OurX = be->pos().x;
    const int16 OurY = be->pos().y;
    for (int i = 1; i <= NumWhere; ++i) {
        const WhereBox& cell = WhereArray[i];
        if (!PointInside(OurX, OurY, cell.WhereX, Trunc16(cell.WhereX + WhereBoxWidth), cell.WhereY,
                         Trunc16(cell.WhereY + WhereBoxHeight))) {
            continue;
        }
        // Copies: reopening may add this very picture to the history and move the cells.
        const zString fileName = cell.WhereFileName;
        const int16 textId = cell.WhereTextId;
        const zString imageName = cell.WhereImageName;
        Telling told(this);
        WhereImage = 0;
        SpecialImage = 0;
        WhereFocus = 0;
        Tell(PaneReport::View);
        ClearPane(fileName);
        draw(nullptr);
        zDisplay* d = canvas();
        d->lock();
        AnnounceTopic = true;
        FillTextBuffer(textId);
        ShowPicture(imageName);
        // The keys go on from the topic's own box.
        if (KeysDriving) HighlightTopic(textId);
        d->unlock();
        return;
    }
}

int DrawPane::MainMenu(zEvent*) {
    if (WhereImage != 1) return 1;
    Telling told(this);
    Tell(PaneReport::View);
    // Cleared before the redraw; while SpecialImage is 1, mouseMove and PressBox do nothing.
    WhereImage = 0;
    SpecialImage = 0;
    WhereFocus = 0;
    RedrawLastTopic();
    // Back where the keys left off: the box of the topic shown.
    zDisplay* d = canvas();
    d->lock();
    if (KeysDriving) HighlightTopic(LastTextId);
    d->unlock();
    AnnounceTopic = true;
    return 1;
}

// Cell 0 means no focus, and empty cells may have it. A call without the grid, out of range or for
// the cell already in focus does nothing.
void DrawPane::FocusWhereCell(int16 cell) {
    if (WhereImage != 1 || cell < 0 || cell > MaxWhere || cell == WhereFocus) return;
    Telling told(this);
    zDisplay* d = canvas();
    d->lock();
    const int16 old = WhereFocus;
    // Changed before either cell is drawn, because DrawWhereCell compares with it: the old cell
    // then loses its blue frame and the new one gains it.
    WhereFocus = cell;
    if (old > 0) DrawWhereCell(old);
    if (cell > 0) DrawWhereCell(cell);
    d->unlock();
    Tell(PaneReport::Highlight);
}

void DrawPane::DrawWhereCell(int16 i) {
    HDC dc = canvas()->hDC();
    zDisplay* d = canvas();
    const WhereBox& cell = WhereArray[i];
    const float x = cell.WhereX;
    const float y = cell.WhereY;
    const int16 l = cell.WhereX, t = cell.WhereY;
    const int16 r = Trunc16(x + WhereBoxWidth), b = Trunc16(y + WhereBoxHeight);
    // The inside white, the thumbnail, the frame: as Where Been leaves it.
    auto* white = new zBrush(zColor(255, 255, 255));
    auto* whitePen = new zPen(zColor(255, 255, 255));
    d->pushBrush(white);
    d->pushPen(whitePen);
    Rectangle(dc, l + 1, t + 1, r, b);
    delete d->popPen();
    delete d->popBrush();
    if (i <= NumWhere) Pictures.IMG_DISPLAY_DDB(cell.WhereHddb, dc, cell.WhereX, cell.WhereY);
    MoveTo(dc, l, t);
    LineTo(dc, l, b);
    LineTo(dc, r, b);
    LineTo(dc, r, t);
    LineTo(dc, l, t);
    if (i != WhereFocus) return;
    // The focus frame: three pixels wide, three inside the cell's frame.
    constexpr int kInset = 3, kWidth = 3;
    auto* blue = new zBrush(zColor(0, 0, 255));
    auto* bluePen = new zPen(zColor(0, 0, 255));
    d->pushBrush(blue);
    d->pushPen(bluePen);
    Rectangle(dc, l + kInset, t + kInset, r - kInset + 1, t + kInset + kWidth);
    Rectangle(dc, l + kInset, b - kInset - kWidth + 1, r - kInset + 1, b - kInset + 1);
    Rectangle(dc, l + kInset, t + kInset, l + kInset + kWidth, b - kInset + 1);
    Rectangle(dc, r - kInset - kWidth + 1, t + kInset, r - kInset + 1, b - kInset + 1);
    delete d->popPen();
    delete d->popBrush();
}
