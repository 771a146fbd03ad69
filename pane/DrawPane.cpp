#include "pane/DrawPane.h"

#include "imagelib/imagelib.h"
#include "topics/MyTextPane.h"

DrawPane::DrawPane(zWindow* dad, zSizer* s, std::uint32_t style_) : zPane(dad, s, style_) {
    InitPane();
}

void DrawPane::InitPane() {
    PaneFileName = zString(26, ' ');
    FirstPaint = 1;
    FillBackground = 0;
    GivenOutColor = 0;
    LeftButtonDown = 0;
    CurrentIdInLevel2 = -1;
    hdib = -1;
    HaveTextPane = 0;
    NumTopics = 0;
    OrigCursor = cursor();
    WhereImage = 0;
    SpecialImage = 0;
    ExpandImage = 0;
    NumWhere = 0;
    MaxWhere = kWhereCells;

    for (const PaneColourValue& c : kPaneColours) this->*c.field = zColor(c.red, c.green, c.blue);

    TopicArray = new Topic[kTableRecords]();
    WhereArray = new WhereBox[2 * MaxWhere];
}

void DrawPane::CloseTextPane() {
    if (HaveTextPane == 1) {
        delete WordPane;
        WordPane = nullptr;
        HaveTextPane = 0;
        TellNow(PaneReport::Topic);
    }
}

void DrawPane::ReleaseTopics() {
    // The box tables and the highlighted box borrow these strings: forget them
    // too, so that a pointer event before the next paint finds nothing stale.
    NumBoxesTop = 0;
    NumBoxesLevel3 = 0;
    SaveXl = SaveXr = SaveYt = SaveYb = 0;
    SaveTitle = nullptr;
    for (int i = 1; i <= NumTopics; ++i) {
        delete[] TopicArray[i].TopicFileName;
        delete[] TopicArray[i].TopicTitle;
        TopicArray[i].TopicFileName = nullptr;
        TopicArray[i].TopicTitle = nullptr;
    }
    NumTopics = 0;
    TitlesAsRead.clear();
}

void DrawPane::ClearPane(zString NewFileName) {
    Telling told(this);
    CloseTextPane();
    PaneFileName = NewFileName;
    ReleaseTopics();
    GivenOutColor = 0;
    NumTopics = 0;
    InitTopicArray();
    TitlesAsRead.clear();
    for (int i = 1; i <= NumTopics; ++i) TitlesAsRead.emplace_back(TopicArray[i].TopicTitle != nullptr ? TopicArray[i].TopicTitle : "");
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
    ReleaseTopics();
    delete[] TopicArray;
    delete[] WhereArray;
    delete[] BoxesTop;
    delete[] BoxesLevel3;
    if (hdib >= 0) Pictures.IMG_DELETE_BITMAP(hdib);
    if (EncryptFileId != nullptr) EncryptFileClose();
}

const std::string& DrawPane::TitleAsRead(int i) const {
    static const std::string none;
    return i >= 1 && static_cast<std::size_t>(i) <= TitlesAsRead.size() ? TitlesAsRead[static_cast<std::size_t>(i) - 1] : none;
}
