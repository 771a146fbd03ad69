// The one display pane: the guide view (view/GuideView.h) drawn on a window,
// and every operation on it. The pane's state is the view's; the operations
// that only read and lay out the guide are the view's own, the rest drive
// the view and draw it. They are defined in the folder of the subsystem they
// belong to. Nothing outside the pane writes its state: others read it
// through View().
#pragma once

#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "boxes/Box.h"
#include "history/WhereBox.h"
#include "imagelib/PictureLibrary.h"
#include "pane/PaneReport.h"
#include "toolkit/Gdi.h"
#include "toolkit/zWindow.h"
#include "topics/GuideFormat.h"
#include "topics/Topic.h"
#include "view/GuideView.h"

class MyTextPane;
class QTimer;

using int16 = std::int16_t;

class DrawPane : public zPane, private GuideView {
public:
    using int16 = GuideView::int16;

    DrawPane(zWindow* dad, zSizer* s, std::uint32_t style_);
    ~DrawPane() override;

    int size(zSizeEvt*) override;
    int mouseMove(const zMouseMoveEvt*) override;
    int mouseButtonUp(const zMouseClickEvt*) override;
    int mouseButtonDown(const zMouseClickEvt*) override;
    int draw(zDrawEvt*) override;
    void resizeStarts() override;
    void resizeRepainted() override;

    // The state the view shows, read-only.
    const GuideView& View() const { return *this; }

    // Pane state.
    void InitPane();
    void ClearPane(zString NewFileName);

    // The view's operations on the guide and its layout, as the pane's:
    // the scrambled line reader, the topic table, the box column layout.
    using GuideView::EncryptFileClose;
    using GuideView::EncryptFileGetline;
    using GuideView::EncryptFileOpen;
    using GuideView::FindParent;
    using GuideView::GetNumberOfBoxesInLevel2;
    using GuideView::GetNumberOfBrothers;
    using GuideView::InitTopicArray;
    using GuideView::AddBoxesLevel3;
    using GuideView::AddBoxesTop;
    using GuideView::InitTrang;
    using GuideView::PointInside;
    using GuideView::InitWhereArray;

    // Topic text.
    void ReadText(int16 OurId);
    void FillTextBuffer(int16 OurId);

    // Box drawing.
    void DrawBoxesTop();
    void DrawBoxesLevel3();
    void DrawOneBox(int16 l, int16 r, int16 t, int16 b, int16 color, char* title);
    void WriteTitle(int16 x, int16 y, char* title);

    // Pointer tracking and selection.
    void PerhapsTop(int16 OurX, int16 OurY);
    void PerhapsLevel3(int16 OurX, int16 OurY);
    void AllOneBox(int16 OurXl, int16 OurXr, int16 OurYt, int16 OurYb, int16 OurId, int16 OurColor,
                   char* OurFileName, char* OurTitle);
    // What a press does on the box of topic id, for a box too thin to hold a
    // point strictly inside it (a narrow or short pane): false when no box
    // shown is that topic's.
    bool PressBox(int16 id);

    // Picture area and display.
    void GetImageArea();
    void DisplayImage(int16 x, int16 y, int16 w, int16 h);
    void DisplayImageFast(int16 x, int16 y, int16 w, int16 h);
    void ClearMessages();

    // Picture size commands.
    int MakeImageNormal(zEvent* Ev);
    int MakeImageExpand(zEvent* Ev);

    // History grid.
    void AddWhere(int16 hdib, zString Name);
    int WhereBeen(zEvent* Ev);
    void WhereButtonDown(const zMouseClickEvt* be);
    int MainMenu(zEvent* Ev);

    // The fill of a colour number, from the pane's colours.
    zColor Colour(std::int16_t number) const { return this->*BoxColourFor(number).field; }

    // The text pane while a topic's text is shown, or null; the pane's own cursor.
    MyTextPane* TextPane() const { return WordPane; }
    const zCursor& OriginalCursor() const { return OrigCursor; }

    // While the keys drive the pane (the desktop layer's Escape, Return on a
    // history cell, Ctrl+N, Ctrl+M), leaving Where Been or Expanded Image
    // highlights the shown topic's box, so that the keys go on from it. A
    // pointer or menu user's return leaves every box plain, as the repaint
    // draws them.
    void KeysDrive(bool keys) { KeysDriving = keys; }

    // The shown topic's text, for the desktop's commands: what is selected in
    // it, all of it selected, words marked in it until the next selection,
    // and a page up or down or an end shown (Qt::Key_PageUp, PageDown, Home,
    // End). Each does nothing, or gives nothing, without a text pane.
    QString SelectedText() const;
    void SelectAllText();
    void MarkText(const QStringList& words);
    void ScrollText(int key);

    // A picture shown in the picture area as a press shows its topic's:
    // CurImageName becomes name, the area is computed, the picture loaded,
    // drawn and, when it is a new name, handed to the history.
    void ShowPicture(const zString& name);

    // The pane's own picture library (tests look at it, benchmarks prepare through it).
    const PictureLibrary& PaneLibrary() const { return Pictures; }
    PictureLibrary& PaneLibrary() { return Pictures; }

    // Beside the operations above: the pane tells what it shows, once per
    // outermost operation, to every listener (never polled from outside).
    void Listen(PaneListener listener);
    PaneReport Report() const;
    // The first paint lays out the history but shows no notice: for the tools,
    // benchmarks and fuzz targets, where nobody is there to answer it.
    void SkipNotice();

    // Where Been from the keys: a focus frame on one cell (1 to 35; 0 none),
    // drawn inside the cell while the grid is shown.
    void FocusWhereCell(int16 cell);
    // The text pane's size changed (TextPanePixels): the text is wrapped again
    // at the new size, the reading place kept.
    void TextSizeChanged();
    // What the pane shows, told to assistive technology (screen readers).
    void TellAssistiveTechnology(unsigned changes, const PaneReport& report);
    void accessibleRefresh() override;

    // Capacities of the tables; index 0 is never used.
    using GuideView::kMaxTopics;
    using GuideView::kTableRecords;

private:
    // The pane's colours, as a new pane gives them. The colour table names
    // them (boxes/Box.h); a colour number's fill is drawn from them.
    zColor LightBlue, Yellow, Red, Purple, Pink, Orange, Grey, DarkBlue, Brown, GreyBlue,
        LightYellow, GreyGreen, DeepBlue, White, Beige, Purple2, LightBrown, DarkPink, Brown2,
        LightBlue2;
    friend const BoxColour& BoxColourFor(std::int16_t number);
    friend const PaneColourValue* PaneColourValues();

    // The pane's fields beside the view's: its cursor, the device context of
    // the drawing under way and the text pane.
    zCursor OrigCursor;
    HDC DC = nullptr;
    MyTextPane* WordPane = nullptr;

    // Removes the text pane, if there is one.
    void CloseTextPane();
    // The normal view again: a paint, the last topic's text and the loaded
    // picture redrawn without loading it.
    void RedrawLastTopic();
    // The first box of a table that holds the point strictly inside it.
    void HitFirstBox(const Box* table, int16 count, int16 OurX, int16 OurY);
    // After the repaint that follows a resize, what the pane showed follows
    // the new size: the text pane and its text, the picture (from the one
    // held, not read again), the highlighted box, the history cells and grid.
    void FollowResize();
    // History cells for the current pane size, their thumbnails refitted.
    void RelayWhereCells();
    // The held picture drawn into a rectangle, without reading it again: the
    // one routine behind every display, redisplay and resize of the picture.
    void DrawHeldPicture(int16 x, int16 y, int16 w, int16 h);
    // The box highlighted when the resize began, by its strip's table and
    // index (the repaint rebuilds BoxesTop and BoxesLevel3 in the same order
    // at the new size); none when no box was shown highlighted.
    enum class BoxTable { None, Top, Level3 };
    BoxTable HighlightTableBeforeResize = BoxTable::None;
    int16 HighlightIndexBeforeResize = 0;
    // The text pane's reading place, in offsets of the text as the guide
    // holds it: the same characters whatever width the text is wrapped to.
    struct TextPlace {
        int top = 0;  // the first character of the row at the top
        int caret = 0;
        int from = 0, to = 0;  // the selection, or equal
        QStringList marks;
    };
    TextPlace ReadingPlace() const;
    // The topic's text wrapped again at the current size (or text size), the
    // row at the top, the reading position, the selection and the marks kept.
    void RewrapText();
    // The topic whose box was highlighted when the picture was expanded, or -1.
    int16 HighlightBeforeExpand = -1;
    bool KeysDriving = false;
    // Highlights the box of a topic as the pointer does, nothing selected; a
    // third-level topic's strip is opened first. False when it has no box.
    bool HighlightTopic(int16 id);
    // What the operation under way did, to be said to assistive technology
    // when it ends: a topic opened (its title and the start of its text), or words.
    bool AnnounceTopic = false;
    QString Announcement;
    // A text pane replaced while the keys read it (a resize, another text
    // size) keeps them, at the same place in the text.
    void KeepReading(const std::function<void()>& replace);
    // Device pixels of a logical pixel of the pane.
    int DeviceRatio() const;
    // The picture library keeps pictures at the size of the picture area of a
    // pane of that many logical pixels.
    void KeepPicturesForArea(int width, int height);
    // The held picture read again for a view of r (the whole pane), when it
    // is kept smaller; under the wait cursor.
    void EnlargeHeldPicture(const zRect& r);

    // Preparing the picture of the box the pointer rests on (PicturePreparer):
    // a pointer move that highlights a box starts the rest; when it lasts
    // kRestMs, that topic's picture is decoded on the preparing thread.
    void RestedOn(const char* OurFileName);
    void PrepareRestedPicture();
    void StopResting();
    QTimer* RestTimer = nullptr;
    std::string RestName;
    bool PointerMoving = false;
    static constexpr int kRestMs = 120;
    // Draws history cell i as Where Been draws it, with the focus frame when it has the focus.
    void DrawWhereCell(int16 i);
    // The history cell with the keys' focus frame, or 0.
    int16 WhereFocus = 0;
    // The held picture is on screen there (drawn, and not painted over or covered since).
    bool PictureOnScreen = false;
    zRect PictureOnScreenAt;
    // Assistive technology has been told what the pane shows.
    bool AccessibleTold = false;
    // TellNow is telling midway through an operation: announcements wait for its end.
    bool TellingMidway = false;

    // The pane's own picture library: its pictures and thumbnails, for its life.
    PictureLibrary Pictures;

    // Notes a change; it is told when the outermost operation ends.
    void Tell(unsigned changes);
    // Tells at once what has changed so far: the text pane was replaced or
    // removed, and nobody may keep the one they were told of.
    void TellNow(unsigned changes);
    // Held for the length of an operation that may change what the pane shows.
    struct Telling {
        explicit Telling(DrawPane* pane);
        ~Telling();
        Telling(const Telling&) = delete;
        Telling& operator=(const Telling&) = delete;
        void forgetAnnouncements();
        DrawPane* pane;
    };
    std::vector<PaneListener> Listeners;
    unsigned Untold = 0;
    int TellingDepth = 0;
    bool NoNotice = false;
};

