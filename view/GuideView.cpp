/*
 * Holds one guide's topic table and works out the screen geometry from it and a rectangle. Reading
 * a guide first releases the old table, then fills the new one from a file or from bytes in
 * memory, then copies its titles. Layout is a separate step: SetRegions must have stored the
 * regions before LayOutBoxes builds the box tables from them. Tables are indexed from 1, and the
 * boxes borrow strings owned by the topic records, so releasing topics also empties the box
 * counts.
 */
#include "view/GuideView.h"

#include "view/Numbers.h"

GuideView::GuideView() {
    PaneFileName = zString(26, ' ');
    FirstPaint = 1;
    FillBackground = 0;
    GivenOutColor = 0;
    LeftButtonDown = 0;
    CurrentIdInLevel2 = -1;
    hdib = -1;
    HaveTextPane = 0;
    NumTopics = 0;
    WhereImage = 0;
    SpecialImage = 0;
    ExpandImage = 0;
    NumWhere = 0;
    MaxWhere = kWhereCells;
    TopicArray = new Topic[kTableRecords]();
    WhereArray = new WhereBox[2 * MaxWhere];
}

GuideView::~GuideView() {
    // Must come before TopicArray is deleted, as it walks the records to free their strings.
    ReleaseTopics();
    delete[] TopicArray;
    delete[] WhereArray;
    delete[] BoxesTop;
    delete[] BoxesLevel3;
    if (EncryptFileId != nullptr) EncryptFileClose();
}

void GuideView::ReleaseTopics() {
    // The box tables and the highlighted box borrow these strings: forget them
    // too, so that a pointer event before the next paint finds nothing stale.
    NumBoxesTop = 0;
    NumBoxesLevel3 = 0;
    SaveXl = SaveXr = SaveYt = SaveYb = 0;
    SaveTitle = nullptr;
    // NumTopics must still be the old table's count here; it is set to 0 only after the loop.
    for (int i = 1; i <= NumTopics; ++i) {
        delete[] TopicArray[i].TopicFileName;
        delete[] TopicArray[i].TopicTitle;
        TopicArray[i].TopicFileName = nullptr;
        TopicArray[i].TopicTitle = nullptr;
    }
    NumTopics = 0;
    TitlesAsRead.clear();
}

void GuideView::StartTable(const zString& path) {
    PaneFileName = path;
    ReleaseTopics();
    GivenOutColor = 0;
    NumTopics = 0;
}

void GuideView::KeepTitlesAsRead() {
    TitlesAsRead.clear();
    // A null title is kept as an empty string, so that topic i always sits at position i - 1.
    for (int i = 1; i <= NumTopics; ++i) TitlesAsRead.emplace_back(TopicArray[i].TopicTitle != nullptr ? TopicArray[i].TopicTitle : "");
}

void GuideView::ReadGuide(const zString& path) {
    // Has to run before InitTopicArray, which opens whatever PaneFileName holds.
    StartTable(path);
    InitTopicArray();
    KeepTitlesAsRead();
}

void GuideView::ReadGuideBytes(const zString& path, std::string_view bytes, guide::LineReader::Bytes kind) {
    StartTable(path);
    guide::LineReader reader(bytes, kind);
    guide::ReadTopicTable([&reader](char* buf, int maxbuf) { return reader.getline(buf, maxbuf); },
                          {TopicArray, NumTopics, GivenOutColor, ParentOfChild, ColorOfParent});
    KeepTitlesAsRead();
}

const std::string& GuideView::TitleAsRead(int i) const {
    static const std::string none;
    // An index outside the table gives a shared empty string, so the returned reference is valid
    // for any i.
    return i >= 1 && static_cast<std::size_t>(i) <= TitlesAsRead.size() ? TitlesAsRead[static_cast<std::size_t>(i) - 1] : none;
}

// If two records share an id, the first one is returned. The pointer leads into TopicArray, so its
// strings last only until ReleaseTopics.
const Topic* GuideView::TopicOf(int16 id) const {
    for (int i = 1; i <= NumTopics; ++i) {
        if (TopicArray[i].TopicId == id) return &TopicArray[i];
    }
    return nullptr;
}

// A 900 by 600 rectangle at the origin puts the picture at 300, 0 with size 600 by 400, and the
// text at 300, 400 with size 600 by 200.
void GuideView::SetRegions(const zRect& OurR) {
    ScreenRight = OurR.right;
    ScreenLeft = OurR.left;
    ScreenTop = OurR.top;
    ScreenBottom = OurR.bottom;
    ScreenWidth = ScreenRight - ScreenLeft;
    ScreenHeight = ScreenBottom - ScreenTop;

    // Region values are computed in double precision and kept as floats.
    const double w = ScreenWidth, h = ScreenHeight;
    PictX = static_cast<float>(w / 3 + ScreenLeft);
    PictY = ScreenTop;
    PictW = static_cast<float>(w / 3 * 2);
    PictH = static_cast<float>(h / 3 * 2);
    TextX = PictX;
    TextY = static_cast<float>(h / 3 * 2 + ScreenTop);
    TextW = PictW;
    TextH = static_cast<float>(h / 3);
    TrangSmaller = 3;
    // Height and width are crossed for the box column: TrangHeight is a third of the screen's
    // width, and TrangWidth is the screen's full height.
    TrangHeight = static_cast<float>(static_cast<double>(Trunc16(ScreenWidth)) / TrangSmaller);
    TrangStartY = ScreenTop;
    TrangWidth = ScreenHeight;
    TrangStartX = ScreenLeft;
}

// Both tables are replaced, so pointers to earlier boxes do not survive this call.
void GuideView::LayOutBoxes() {
    delete[] BoxesTop;
    delete[] BoxesLevel3;
    BoxesTop = new Box[kTableRecords]();
    BoxesLevel3 = new Box[kTableRecords]();
    InitTrang(Trunc16(TrangStartX), Trunc16(TrangStartY), Trunc16(TrangHeight), Trunc16(TrangWidth));
    AddBoxesTop();
    AddBoxesLevel3();
}

// Works on boxes already laid out. When no second-level box has a child, CurrentIdInLevel2 and the
// third strip stay as they were.
int GuideView::OpenFirstStrip() {
    for (int i = 1; i <= NumBoxesTop; ++i) {
        const Box& b = BoxesTop[i];
        if (b.BoxXl != Level2Xl) continue;
        for (int k = 1; k <= NumTopics; ++k) {
            if (TopicArray[k].TopicParent != b.BoxId) continue;
            // Set before AddBoxesLevel3, which takes the children of this id.
            CurrentIdInLevel2 = b.BoxId;
            AddBoxesLevel3();
            return i;
        }
    }
    return -1;
}

GuideView::int16 GuideView::PointInside(int16 X, int16 Y, int16 Xl, int16 Xr, int16 Yt, int16 Yb) {
    // Points on an edge are outside: with Xl 10 and Xr 20, X matches from 11 to 19.
    return (Xl < X && X < Xr && Yt < Y && Y < Yb) ? 1 : 0;
}

// Divides in whole numbers and takes 10 off the width, unlike SetRegions: a width of 1000 gives an
// offset of 333 and a picture width of 656.
GuideView::AreaRect GuideView::PictureAreaOf(const zRect& OurR) {
    const int16 Width = static_cast<int16>(OurR.right - OurR.left);
    const int16 Height = static_cast<int16>(OurR.bottom - OurR.top);
    return {static_cast<float>(OurR.left + Width / 3), static_cast<float>(OurR.top),
            static_cast<float>((Width / 3) * 2 - 10), static_cast<float>((Height / 3) * 2)};
}

// Overwrites the picture region from SetRegions and leaves the text region alone.
void GuideView::GetImageArea(const zRect& r) {
    const AreaRect a = PictureAreaOf(r);
    PictX = a.x;
    PictY = a.y;
    PictW = a.w;
    PictH = a.h;
}
