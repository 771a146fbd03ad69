// Pointer tracking over the box column: highlighting, opening a second-level
// topic's children, and selecting a topic with a press.
#include <utility>

#include "pane/DrawPane.h"
#include "view/Numbers.h"

// Highlights the box under the pointer and opens its topic on a press. Moves and presses go
// through PerhapsTop, PerhapsLevel3 and HitFirstBox to AllOneBox, while PressBox and
// HighlightTopic reach it by topic number. AllOneBox draws the highlight, keeps the box in the
// Save fields and, if LeftButtonDown is 1, opens the topic. The next move or press uses the Save
// fields to paint the old box plain. HighlightTopic leaves locking the canvas to its caller; the
// others lock it themselves.
int DrawPane::mouseMove(const zMouseMoveEvt* ev) {
    if (SpecialImage == 1) return 1;
    Telling told(this);
    zDisplay* d = canvas();
    d->lock();
    const int16 x = ev->pos().x;
    const int16 y = ev->pos().y;
    // Tested first so that movement within the highlighted box neither redraws it nor calls
    // RestedOn again.
    if (PointInside(x, y, Trunc16(SaveXl), Trunc16(SaveXr), Trunc16(SaveYt), Trunc16(SaveYb))) {
        // still in the highlighted box
    } else if (!PointInside(x, y, Trunc16(TrangXl), Trunc16(TrangXr), Trunc16(TrangYt), Trunc16(TrangYb))) {
        // outside the column: the highlighted box stays highlighted
    } else {
        // Painting the old box plain has to come before AllOneBox overwrites the Save fields.
        if (SaveYb != 0) {
            DrawOneBox(Trunc16(SaveXl), Trunc16(SaveXr), Trunc16(SaveYt), Trunc16(SaveYb), Trunc16(SaveColor),
                       SaveTitle);
            HighlightShown = false;
        }
        PointerMoving = true;
        PerhapsTop(x, y);
        PerhapsLevel3(x, y);
        PointerMoving = false;
    }
    d->unlock();
    return 1;
}

int DrawPane::mouseButtonDown(const zMouseClickEvt* ev) {
    Telling told(this);
    // The history grid sets both WhereImage and SpecialImage, so this test comes first; the other
    // way round, a press on a cell would be dropped.
    if (WhereImage == 1) {
        WhereButtonDown(ev);
        return 1;
    }
    if (SpecialImage == 1) return 1;
    StopResting();
    // AllOneBox takes this as the order to open the topic. A press that hits no box leaves it at 1
    // until the button is released, so moving onto a box meanwhile opens that one.
    LeftButtonDown = 1;
    zDisplay* d = canvas();
    d->lock();
    const int16 x = ev->pos().x;
    const int16 y = ev->pos().y;
    if (SaveYb != 0) {
        DrawOneBox(Trunc16(SaveXl), Trunc16(SaveXr), Trunc16(SaveYt), Trunc16(SaveYb), Trunc16(SaveColor),
                   SaveTitle);
        HighlightShown = false;
    }
    if (PointInside(x, y, Trunc16(TrangXl), Trunc16(TrangXr), Trunc16(TrangYt), Trunc16(TrangYb))) {
        PerhapsTop(x, y);
        PerhapsLevel3(x, y);
    }
    d->unlock();
    return 1;
}

int DrawPane::mouseButtonUp(const zMouseClickEvt*) {
    // The pane never captures the pointer, so there is no capture to release.
    LeftButtonDown = 0;
    return 1;
}

// Finds only boxes now in the tables, so a third-level topic is found only while its parent's
// strip is open. When it returns false, nothing has changed.
bool DrawPane::PressBox(int16 id) {
    if (WhereImage == 1 || SpecialImage == 1) return false;
    const Box* found = nullptr;
    for (int i = 1; i <= NumBoxesTop && found == nullptr; ++i) found = BoxesTop[i].BoxId == id ? &BoxesTop[i] : nullptr;
    for (int i = 1; i <= NumBoxesLevel3 && found == nullptr; ++i) {
        found = BoxesLevel3[i].BoxId == id ? &BoxesLevel3[i] : nullptr;
    }
    if (found == nullptr) return false;
    const Box b = *found;  // a press on a level-2 box rebuilds the level-3 table
    Telling told(this);
    StopResting();
    LeftButtonDown = 1;
    zDisplay* d = canvas();
    d->lock();
    if (SaveYb != 0) {
        DrawOneBox(Trunc16(SaveXl), Trunc16(SaveXr), Trunc16(SaveYt), Trunc16(SaveYb), Trunc16(SaveColor),
                   SaveTitle);
    }
    AllOneBox(b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb, b.BoxId, b.BoxColor, b.BoxFileName, b.BoxTitle);
    d->unlock();
    LeftButtonDown = 0;
    return true;
}

void DrawPane::PerhapsTop(int16 OurX, int16 OurY) { HitFirstBox(BoxesTop, NumBoxesTop, OurX, OurY); }

void DrawPane::PerhapsLevel3(int16 OurX, int16 OurY) { HitFirstBox(BoxesLevel3, NumBoxesLevel3, OurX, OurY); }

void DrawPane::HitFirstBox(const Box* table, int16 count, int16 OurX, int16 OurY) {
    for (int i = 1; i <= count; ++i) {
        // A copy: a hit on a level-2 box rebuilds the level-3 table.
        const Box b = table[i];
        if (PointInside(OurX, OurY, b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb)) {
            AllOneBox(b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb, b.BoxId, b.BoxColor, b.BoxFileName, b.BoxTitle);
            // The first hit ends the search, so where boxes overlap the lower slot wins.
            return;
        }
    }
}

void DrawPane::AllOneBox(int16 OurXl, int16 OurXr, int16 OurYt, int16 OurYb, int16 OurId, int16 OurColor,
                         char* OurFileName, char* OurTitle) {
    // The left edge tells a level-2 box. Its number must be stored before AddBoxesLevel3, which
    // picks the children by it.
    if (OurXl == Level2Xl) {
        CurrentIdInLevel2 = OurId;
        AddBoxesLevel3();
        DrawBoxesLevel3();
        Tell(PaneReport::Boxes);
    }
    FillBackground = 1;
    DrawOneBox(OurXl, OurXr, OurYt, OurYb, OurColor, OurTitle);
    FillBackground = 0;
    HighlightShown = true;
    SaveYt = OurYt;
    SaveYb = OurYb;
    SaveXl = OurXl;
    SaveXr = OurXr;
    SaveId = OurId;
    SaveColor = OurColor;
    SaveTitle = OurTitle;
    Tell(PaneReport::Highlight);
    if (PointerMoving && LeftButtonDown != 1) RestedOn(OurFileName);
    if (LeftButtonDown == 1) {
        // Cleared before the topic opens, so one press opens one topic even if the pointer is
        // dragged on.
        LeftButtonDown = 0;
        AnnounceTopic = true;
        FillTextBuffer(OurId);
        ShowPicture(OurFileName != nullptr ? OurFileName : "");
    }
}

bool DrawPane::HighlightTopic(int16 id) {
    if (id <= 0) return false;
    // With the button state set aside, AllOneBox highlights without opening the topic; the state
    // is put back below.
    const int16 button = std::exchange(LeftButtonDown, int16{0});
    auto highlight = [this](int16 want) {
        for (const auto& [table, count] : {std::pair{BoxesTop, NumBoxesTop}, std::pair{BoxesLevel3, NumBoxesLevel3}}) {
            for (int i = 1; i <= count; ++i) {
                // A copy: highlighting a level-2 box rebuilds the level-3 table.
                const Box b = table[i];
                if (b.BoxId != want) continue;
                AllOneBox(b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb, b.BoxId, b.BoxColor, b.BoxFileName, b.BoxTitle);
                return true;
            }
        }
        return false;
    };
    bool found = highlight(id);
    if (!found) {
        // A third-level topic: its strip opens under its parent's box.
        const PaneReport r = Report();
        const ShownTopic* t = r.topic(id);
        // For topic 7 under parent 3, the first search fails, highlighting 3 fills the strip with
        // its children, and the second search finds 7.
        if (t != nullptr && t->level == 3 && highlight(t->parent)) found = highlight(id);
    }
    LeftButtonDown = button;
    return found;
}
