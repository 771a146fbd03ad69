// Telling the program around the pane what it shows.
#include <algorithm>
#include <utility>

#include "pane/DrawPane.h"
#include "view/Numbers.h"
#include "toolkit/zAccessible.h"
#include "topics/MyTextPane.h"

namespace {
// A null title becomes an empty one, and trailing blanks go: "ENGINE  " is reported as "ENGINE".
// Leading and inner blanks stay.
std::string StoredTitle(const char* title) {
    std::string t = title != nullptr ? title : "";
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}
}  // namespace

void DrawPane::Listen(PaneListener listener) { Listeners.push_back(std::move(listener)); }

void DrawPane::SkipNotice() { NoNotice = true; }

// Operations hold one of these while they work, and they nest: the destructor that brings the
// depth back to 0 is the one that reports. If an operation at depth 1 calls DisplayImage, the
// depth goes to 2, the inner end counts down to 1 and returns, and the outer end sends the changes
// of both in one report.
DrawPane::Telling::Telling(DrawPane* p) : pane(p) { ++pane->TellingDepth; }

DrawPane::Telling::~Telling() {
    if (--pane->TellingDepth > 0) return;
    // Runs on every return below, and after the listeners and assistive technology have had the
    // announcement.
    struct Forget {
        Telling* t;
        ~Forget() { t->forgetAnnouncements(); }
    } forget{this};
    if (pane->Untold == 0) return;
    // Cleared before the listeners run, so a change one of them makes is reported by itself,
    // without these bits again.
    const unsigned changes = std::exchange(pane->Untold, 0u);
    // Assistive technology is told only while it listens; otherwise what it
    // was told last is forgotten, to be asked for afresh.
    const bool assisted = zAccessibleActive();
    if (!assisted && pane->AccessibleTold) {
        pane->AccessibleTold = false;
        zAccessibleForget(pane);
    }
    if (pane->Listeners.empty() && !assisted) return;
    const PaneReport report = pane->Report();
    // A copy: a listener may add another.
    const auto listeners = pane->Listeners;
    for (const PaneListener& l : listeners) l(changes, report);
    if (assisted) pane->TellAssistiveTechnology(changes, report);
}

void DrawPane::Telling::forgetAnnouncements() {
    // Made once, when the operation ends, or forgotten when nobody listens.
    if (pane->TellingMidway) return;
    pane->AnnounceTopic = false;
    pane->Announcement.clear();
}

void DrawPane::Tell(unsigned changes) {
    Untold |= changes;
    // Outside an operation this temporary takes the depth to 1 and straight back to 0, which
    // reports at once.
    if (TellingDepth == 0) Telling told(this);
}

void DrawPane::TellNow(unsigned changes) {
    Untold |= changes;
    if (TellingDepth == 0) {
        Telling told(this);
        return;
    }
    // Told now, and again when the operation ends with what it has changed by then.
    const unsigned untold = Untold;
    // At depth 2, say, the inner Telling would only count 3 back to 2 and stay silent. With the
    // depth set to 0 it reports, and the real depth is put back afterwards.
    const int depth = std::exchange(TellingDepth, 0);
    TellingMidway = true;
    { Telling told(this); }
    TellingMidway = false;
    TellingDepth = depth;
    // The report midway emptied Untold; putting the bits back makes the closing report name them
    // too.
    Untold = untold;
}

PaneReport DrawPane::Report() const {
    PaneReport r;
    r.guide = PaneFileName;
    // A negative count cast to size_t would be enormous and make reserve throw, hence the floor of
    // 0.
    r.topics.reserve(static_cast<std::size_t>(std::max<int16>(NumTopics, 0)));
    for (int i = 1; i <= NumTopics; ++i) {
        const Topic& t = TopicArray[i];
        // TopicArray counts from 1 and TitlesAsRead from 0. A topic past the end of TitlesAsRead
        // takes the title in the table.
        const char* title = static_cast<std::size_t>(i) <= TitlesAsRead.size() ? TitlesAsRead[i - 1].c_str() : t.TopicTitle;
        r.topics.push_back({t.TopicId, t.TopicLevel, t.TopicParent, t.TopicColor, StoredTitle(title),
                            t.TopicFileName != nullptr ? t.TopicFileName : ""});
    }
    auto add = [&r](const Box& b, std::int16_t level) {
        r.boxes.push_back({b.BoxId, level, b.BoxXl, b.BoxYt, b.BoxXr, b.BoxYb, b.BoxColor});
    };
    // First-level boxes stand at the column's left edge, the second level beside them.
    for (int pass = 1; pass <= 2; ++pass) {
        for (int i = 1; i <= NumBoxesTop; ++i) {
            // BoxesTop mixes both levels, told apart by their left edge alone. Each box passes
            // this test in exactly one of the two passes.
            const bool first = BoxesTop[i].BoxXl != Level2Xl;
            if (first == (pass == 1)) add(BoxesTop[i], static_cast<std::int16_t>(pass));
        }
    }
    for (int i = 1; i <= NumBoxesLevel3; ++i) add(BoxesLevel3[i], 3);
    if (SaveYb != 0) {
        for (std::size_t i = 0; i < r.boxes.size(); ++i) {
            const ShownBox& b = r.boxes[i];
            // The highlight is kept as coordinates, so its box is found by comparing all four
            // edges, cut to 16 bits as the boxes are. The index is into r.boxes, not into either
            // table.
            if (b.left == Trunc16(SaveXl) && b.top == Trunc16(SaveYt) && b.right == Trunc16(SaveXr) &&
                b.bottom == Trunc16(SaveYb)) {
                r.highlighted = static_cast<int>(i);
            }
        }
    }
    // Topic id 0 counts as selected only while the text pane is open; otherwise 0 means nothing
    // chosen yet and -1 is reported.
    r.selected = LastTextId > 0 || HaveTextPane == 1 ? LastTextId : -1;
    r.textShown = HaveTextPane == 1 && WordPane != nullptr;
    r.view = WhereImage == 1 ? PaneView::WhereBeen : ExpandImage == 1 ? PaneView::Expanded : PaneView::Normal;
    r.picture = hdib;
    r.painted = FirstPaint == 0;
    if (hdib >= 0) r.pictureName = CurImageName;
    r.pictureShown = hdib >= 0 && PictureOnScreen;
    if (r.pictureShown) {
        r.pictureLeft = PictureOnScreenAt.left;
        r.pictureTop = PictureOnScreenAt.top;
        r.pictureRight = PictureOnScreenAt.right;
        r.pictureBottom = PictureOnScreenAt.bottom;
    }
    if (FirstPaint == 0) {
        r.cells.reserve(static_cast<std::size_t>(MaxWhere));
        for (int i = 1; i <= MaxWhere; ++i) {
            const WhereBox& c = WhereArray[i];
            ShownCell cell;
            cell.left = c.WhereX;
            cell.top = c.WhereY;
            cell.right = Trunc16(c.WhereX + WhereBoxWidth);
            cell.bottom = Trunc16(c.WhereY + WhereBoxHeight);
            // All MaxWhere cells are reported, used or not. With three pictures visited, cells 1
            // to 3 carry a topic and the rest only their rectangle.
            if (i <= NumWhere) {
                cell.filled = true;
                cell.guide = c.WhereFileName;
                cell.topic = c.WhereTextId;
                cell.title = StoredTitle(c.WhereTitle.c_str());
                cell.picture = c.WhereImageName;
            }
            r.cells.push_back(std::move(cell));
        }
    }
    // From counting from 1 to an index into r.cells: focus 3 becomes 2, and no focus becomes -1.
    r.whereFocus = WhereImage == 1 && WhereFocus > 0 ? WhereFocus - 1 : -1;
    return r;
}
