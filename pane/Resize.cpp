// Following a resize: the pane keeps showing what it showed, at the new size.
#include "imagelib/imagelib.h"
#include "pane/DrawPane.h"
#include "view/Numbers.h"

#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include "toolkit/Fonts.h"
#include "topics/MyTextPane.h"

void DrawPane::resizeStarts() {
    // Pictures are kept at the size of the picture area, in device pixels.
    if (QWidget* w = widget()) KeepPicturesForArea(w->width(), w->height());
    // Several size changes may come before one repaint: the first one knows.
    if (FirstPaint != 0 || SaveYb == 0 || !HighlightShown || HighlightTableBeforeResize != BoxTable::None) return;
    for (const auto& [table, count] : {std::pair{BoxesTop, NumBoxesTop}, std::pair{BoxesLevel3, NumBoxesLevel3}}) {
        for (int i = 1; i <= count; ++i) {
            const Box& b = table[i];
            if (b.BoxXl == Trunc16(SaveXl) && b.BoxXr == Trunc16(SaveXr) && b.BoxYt == Trunc16(SaveYt) &&
                b.BoxYb == Trunc16(SaveYb) && b.BoxId == Trunc16(SaveId)) {
                HighlightTableBeforeResize = table == BoxesTop ? BoxTable::Top : BoxTable::Level3;
                HighlightIndexBeforeResize = static_cast<int16>(i);
                return;
            }
        }
    }
}

void DrawPane::resizeRepainted() {
    Telling told(this);
    FollowResize();
    HighlightTableBeforeResize = BoxTable::None;
    HighlightIndexBeforeResize = 0;
}

void DrawPane::FollowResize() {
    if (FirstPaint == 1) return;
    zDisplay* d = canvas();
    d->lock();
    RelayWhereCells();
    // A picture kept for a smaller area is read again for this one; a
    // smaller area is drawn from the one kept.
    if (hdib >= 0 && !(WhereImage != 1 && ExpandImage == 1)) {
        setCursor(zCursor(IDC_WAIT));
        Pictures.fitDisplay(hdib);
        setCursor(OrigCursor);
    }
    if (WhereImage == 1) {
        WhereBeen(nullptr);
    } else if (ExpandImage == 1) {
        zRect OurR;
        d->getVisible(OurR);
        EnlargeHeldPicture(OurR);
        DrawHeldPicture(OurR.left, OurR.top, OurR.width(), OurR.height());
    } else {
        if (HaveTextPane == 1) {
            KeepReading([this] { RewrapText(); });
            GetImageArea();
            DrawHeldPicture(Trunc16(PictX), Trunc16(PictY), Trunc16(PictW), Trunc16(PictH));
        }
        // The box highlighted before, in its own strip at the new size,
        // highlighted as the pointer highlights it; nothing is selected. The
        // repaint rebuilt both tables (the third strip for the same
        // second-level topic) in the same order.
        const bool top = HighlightTableBeforeResize == BoxTable::Top;
        const Box* table = top ? BoxesTop : BoxesLevel3;
        const int16 count = top ? NumBoxesTop : NumBoxesLevel3;
        if (HighlightTableBeforeResize != BoxTable::None && HighlightIndexBeforeResize <= count) {
            const Box b = table[HighlightIndexBeforeResize];
            const int16 button = LeftButtonDown;
            LeftButtonDown = 0;
            AllOneBox(b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb, b.BoxId, b.BoxColor, b.BoxFileName, b.BoxTitle);
            LeftButtonDown = button;
        }
    }
    d->unlock();
}

void DrawPane::RelayWhereCells() {
    PlaceWhereCells();
    for (int k = 1; k <= NumWhere; ++k) {
        Pictures.RefitThumbnail(WhereArray[k].WhereHddb, Trunc16(WhereBoxWidth), Trunc16(WhereBoxHeight));
    }
}

void DrawPane::TextSizeChanged() {
    if (HaveTextPane != 1 || WordPane == nullptr) return;
    Telling told(this);
    zDisplay* d = canvas();
    d->lock();
    KeepReading([this] { RewrapText(); });
    d->unlock();
    // Where the keys read, the row of the reading position stays in view.
    if (WordPane != nullptr && WordPane->widget() != nullptr && WordPane->widget()->hasFocus()) {
        WordPane->showRow(WordPane->cellAt(WordPane->caret()).row);
    }
    Announcement = QStringLiteral("Text size %1").arg(TextPanePixels());
}

DrawPane::TextPlace DrawPane::ReadingPlace() const {
    TextPlace place;
    if (WordPane == nullptr) return place;
    place.top = WordPane->sourceOffsetOf({WordPane->scrollBar() != nullptr ? WordPane->scrollBar()->value() : 0, 0});
    place.caret = WordPane->sourceOffsetOf(WordPane->cellAt(WordPane->caret()));
    if (WordPane->hasSelection()) {
        const auto [from, to] = WordPane->selection();
        place.from = WordPane->sourceOffsetOf(from);
        place.to = WordPane->sourceOffsetOf(to);
    }
    place.marks = WordPane->marked();
    return place;
}

void DrawPane::RewrapText() {
    const TextPlace place = ReadingPlace();
    FillTextBuffer(LastTextId);
    if (WordPane == nullptr) return;
    WordPane->updateScrollRange();
    if (place.from != place.to) {
        WordPane->select(WordPane->cellAtSource(place.from), WordPane->cellAtSource(place.to));
    } else if (place.caret != 0) {
        WordPane->setCaret(WordPane->offsetOf(WordPane->cellAtSource(place.caret)), true);
    }
    if (!place.marks.isEmpty()) WordPane->mark(place.marks);
    if (QScrollBar* bar = WordPane->scrollBar()) bar->setValue(WordPane->cellAtSource(place.top).row);
}

namespace {
// How many characters other than blanks come before an offset: the same place
// in a text wrapped again at another width.
int Inked(const QString& text, int offset) {
    int n = 0;
    for (int i = 0; i < std::min<int>(offset, static_cast<int>(text.size())); ++i) n += text[i].isSpace() ? 0 : 1;
    return n;
}
int OffsetOfInked(const QString& text, int inked) {
    int i = 0;
    for (; i < static_cast<int>(text.size()) && inked > 0; ++i) inked -= text[i].isSpace() ? 0 : 1;
    return i;
}
}  // namespace

void DrawPane::KeepReading(const std::function<void()>& replace) {
    QWidget* focus = QApplication::focusWidget();
    QWidget* old = HaveTextPane == 1 && WordPane != nullptr ? WordPane->widget() : nullptr;
    const bool reading = old != nullptr && focus != nullptr && (focus == old || old->isAncestorOf(focus));
    const int place = reading ? Inked(WordPane->text(), WordPane->caret()) : 0;
    // Taken from the old text pane before it goes, so that it does not hand
    // the keys to the pane on its way out; the new one takes them.
    if (reading) focus->clearFocus();
    replace();
    if (!reading || HaveTextPane != 1 || WordPane == nullptr || WordPane->widget() == nullptr) return;
    // The reading place first: the focus then finds the reading position where it was.
    WordPane->setCaret(OffsetOfInked(WordPane->text(), place), true);
    WordPane->widget()->setFocus(Qt::OtherFocusReason);
}
