// The history grid: a thumbnail of every picture shown, and the way back to it.
#include "imagelib/imagelib.h"
#include "pane/DrawPane.h"
#include "pane/Numbers.h"

void DrawPane::InitWhereArray() {
    PlaceWhereCells();
    for (int i = 1; i <= kWhereCells; ++i) {
        WhereBox& cell = WhereArray[i];
        cell.WhereName.clear();
        cell.WhereFileName.clear();
        cell.WhereImageName.clear();
    }
}

void DrawPane::PlaceWhereCells() {
    WhereBoxWidth = ScreenWidth / static_cast<float>(kWhereColumns);
    WhereBoxHeight = ScreenHeight / static_cast<float>(kWhereRows);
    int i = 0;
    for (int h = 0; h < kWhereRows; ++h) {
        for (int w = 0; w < kWhereColumns; ++w) {
            ++i;
            WhereArray[i].WhereX = Trunc16(static_cast<float>(w) * WhereBoxWidth);
            WhereArray[i].WhereY = Trunc16(static_cast<float>(h) * WhereBoxHeight);
        }
    }
}

void DrawPane::AddWhere(int16 hdib_, zString Name) {
    const int16 hddb = IMG_DIB_TO_DDB(hdib_, Trunc16(WhereBoxWidth), Trunc16(WhereBoxHeight));
    if (NumWhere < MaxWhere) {
        NumWhere = static_cast<int16>(NumWhere + 1);
    } else {
        DeleteObject(WhereArray[1].WhereHddb);
        for (int i = 2; i <= MaxWhere; ++i) {
            WhereBox& to = WhereArray[i - 1];
            WhereBox& from = WhereArray[i];
            to.WhereHddb = from.WhereHddb;
            to.WhereName = std::move(from.WhereName);
            to.WhereFileName = std::move(from.WhereFileName);
            to.WhereImageName = std::move(from.WhereImageName);
            to.WhereTextId = from.WhereTextId;
        }
    }
    WhereBox& cell = WhereArray[NumWhere];
    cell.WhereHddb = hddb;
    cell.WhereName = std::move(Name);
    cell.WhereFileName = PaneFileName;
    cell.WhereImageName = CurImageName;
    cell.WhereTextId = LastTextId;
}

int DrawPane::WhereBeen(zEvent*) {
    Telling told(this);
    Tell(PaneReport::View);
    zDisplay* d = canvas();
    d->lock();
    CloseTextPane();
    setCursor(zCursor(IDC_WAIT));
    WhereImage = 1;
    SpecialImage = 1;
    auto* OurBrush = new zBrush(zColor(255, 255, 255));
    d->pushBrush(OurBrush);
    Rectangle(d->hDC(), Trunc16(ScreenLeft), Trunc16(ScreenTop), Trunc16(ScreenWidth), Trunc16(ScreenHeight));
    DC = d->hDC();
    for (int i = 1; i <= NumWhere; ++i) {
        IMG_DISPLAY_DDB(WhereArray[i].WhereHddb, DC, WhereArray[i].WhereX, WhereArray[i].WhereY);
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
        Tell(PaneReport::View);
        ClearPane(fileName);
        draw(nullptr);
        zDisplay* d = canvas();
        d->lock();
        FillTextBuffer(textId);
        CurImageName = imageName;
        GetImageArea();
        DisplayImage(Trunc16(PictX), Trunc16(PictY), Trunc16(PictW), Trunc16(PictH));
        d->unlock();
        return;
    }
}

int DrawPane::MainMenu(zEvent*) {
    if (WhereImage != 1) return 1;
    Telling told(this);
    Tell(PaneReport::View);
    WhereImage = 0;
    SpecialImage = 0;
    RedrawLastTopic();
    return 1;
}
