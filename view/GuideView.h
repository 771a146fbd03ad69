// The view of one guide, with no window: the topic table with its titles as
// read, the screen regions and the box column laid out from the table and a
// rectangle, the view state (highlighted box, selected topic, open strip,
// view mode) and the history cells. The display pane is this view drawn on
// a window; print, kvl, the fuzz targets and the tests read guides and lay
// them out through it with no widget at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boxes/Box.h"
#include "history/WhereBox.h"
#include "toolkit/zTypes.h"
#include "topics/GuideFormat.h"
#include "topics/Topic.h"

class GuideView {
public:
    using int16 = std::int16_t;

    // A view with nothing open: every field at its initial value.
    GuideView();
    ~GuideView();
    GuideView(const GuideView&) = delete;
    GuideView& operator=(const GuideView&) = delete;

    // ---- the guide ------------------------------------------------------------------

    // Scrambled line reader over the topic file named by a path.
    void EncryptFileOpen(const char* OurFileName);
    int16 EncryptFileGetline(char* buf, int16 maxbuf);
    void EncryptFileClose();

    // The topic table of PaneFileName, read through the line reader.
    void InitTopicArray();
    void FindParent(int16 id);
    void GetNumberOfBoxesInLevel2();
    void GetNumberOfBrothers(int16 parent);

    // Another guide: PaneFileName becomes path, the old table is released and
    // the new one read (colour numbers given out from 1 again), its titles
    // kept as read.
    void ReadGuide(const zString& path);
    // The same from the guide's bytes, already read (no file is opened), as
    // stored or plain: what the tools use once they have checked the file.
    void ReadGuideBytes(const zString& path, std::string_view bytes,
                        guide::LineReader::Bytes kind = guide::LineReader::Bytes::Stored);
    // Releases the strings of the topic records and forgets every box and the
    // highlighted box that borrow them.
    void ReleaseTopics();

    // Every section of a topic as the viewer's text scan finds it in
    // PaneFileName: onSection(heading, paragraph) for each, in file order.
    template <class OnSection>
    void ScanTopicText(int16 id, OnSection&& onSection);

    // Topic i's title (1 to NumTopics) as the file gives it: drawing a
    // first-level box writes its title in capitals into the table.
    const std::string& TitleAsRead(int i) const;
    // The record of topic id, or null.
    const Topic* TopicOf(int16 id) const;

    // ---- the layout -----------------------------------------------------------------

    // The screen regions of a pane whose visible rectangle is r: the box
    // column (left third), the picture area (upper two thirds of the rest)
    // and the text area (the lower third), held as floats.
    void SetRegions(const zRect& r);
    // Fresh box tables laid out in the regions: the first two strips from the
    // table, the third with the children of CurrentIdInLevel2.
    void LayOutBoxes();
    void InitTrang(int16 X, int16 Y, int16 H, int16 W);
    void AddBoxesTop();
    void AddBoxesLevel3();
    // The column as a guide's cover shows it (the book's, the library's):
    // the third strip of the first second-level box that has children opened,
    // as when the pointer rests on that box. Its index in BoxesTop, or -1.
    int OpenFirstStrip();
    // The strict point-in-rectangle test of the box column and the history grid.
    static int16 PointInside(int16 X, int16 Y, int16 Xl, int16 Xr, int16 Yt, int16 Yb);

    // The picture area of a pane whose visible rectangle is r.
    struct AreaRect {
        float x, y, w, h;
    };
    static AreaRect PictureAreaOf(const zRect& r);
    // PictX to PictH for a pane whose visible rectangle is r.
    void GetImageArea(const zRect& r);

    // ---- the history ----------------------------------------------------------------

    // The 7 by 5 cells' size and places for the current screen size.
    void PlaceWhereCells();
    // Cells placed for the current screen size, every name cleared.
    void InitWhereArray();
    // Records a picture shown (its thumbnail hddb, its name) with the guide,
    // the picture file and the topic shown, in the next cell; when all 35 are
    // full the oldest is dropped. Returns the thumbnail dropped, or -1.
    int16 RecordWhere(int16 hddb, zString Name);

    // ---- capacities -----------------------------------------------------------------

    // Index 0 of a table is never used.
    static constexpr int kTableRecords = guide::kTableRecords;
    static constexpr int kMaxTopics = guide::kMaxTopics;

    // ---- the fields, in the pane's declaration order ----------------------------------
    int16 FirstPaint = 0;
    int16 LeftButtonDown = 0;
    Box* BoxesTop = nullptr;
    Box* BoxesLevel3 = nullptr;
    Topic* TopicArray = nullptr;
    WhereBox* WhereArray = nullptr;
    float ScreenRight = 0, ScreenLeft = 0, ScreenTop = 0, ScreenBottom = 0;
    float ScreenWidth = 0, ScreenHeight = 0;
    float TrangHeight = 0;
    float TrangWidth = 0;
    float TrangStartX = 0, TrangStartY = 0;
    float TrangSmaller = 0;
    float TrangYt = 0, TrangYb = 0, TrangXl = 0, TrangXr = 0;
    float BoxXl = 0, BoxXr = 0, BoxYt = 0, BoxYb = 0;
    float SaveYt = 0, SaveYb = 0, SaveXl = 0, SaveXr = 0;
    float SaveId = 0;
    float SaveColor = 0;
    float PictX = 0, PictY = 0, PictW = 0, PictH = 0;
    float TextX = 0, TextY = 0, TextW = 0, TextH = 0;
    char* SaveTitle = nullptr;
    zString CurImageName;
    zString LastImageName;
    zString PaneFileName;
    int16 XIncrement = 0;
    int16 TopXIncrement = 0;
    int16 FillBackground = 0;
    int16 GivenOutColor = 0;
    int16 CurrentIdInLevel2 = 0;
    int16 NumberOfBoxesInLevel2 = 0;
    int16 Level2Xl = 0, Level2Xr = 0;
    int16 ParentOfChild = 0;
    int16 ColorOfParent = 0;
    int16 NumberOfBrothers = 0;
    int16 NumBoxesTop = 0;
    int16 NumBoxesLevel3 = 0;
    int16 NumTopics = 0;
    int16 LastTextId = 0;
    int16 ExpandImage = 0;
    int16 WhereImage = 0;
    int16 SpecialImage = 0;
    int16 NumWhere = 0;
    int16 MaxWhere = 0;
    float WhereBoxHeight = 0, WhereBoxWidth = 0;
    int16 HaveTextPane = 0;
    std::FILE* EncryptFileId = nullptr;
    int16 EncryptFileUpto = 0;
    int16 hdib = 0;

    // Beside those: the highlighted box is drawn highlighted (a press
    // elsewhere draws it plain and keeps it as the saved box).
    bool HighlightShown = false;
    // The topics' titles as the file gives them.
    std::vector<std::string> TitlesAsRead;

private:
    // Starts a new table: PaneFileName, the old records released, colour
    // numbers from 1 again.
    void StartTable(const zString& path);
    // The titles of the table just read, kept as read.
    void KeepTitlesAsRead();
};

template <class OnSection>
void GuideView::ScanTopicText(int16 id, OnSection&& onSection) {
    const zString OurFileName = PaneFileName;
    EncryptFileOpen(OurFileName.c_str());
    auto getline = [this](char* buf, int maxbuf) { return EncryptFileGetline(buf, static_cast<int16>(maxbuf)); };
    guide::ScanTopicSections(getline, id, std::forward<OnSection>(onSection));
    EncryptFileClose();
}
