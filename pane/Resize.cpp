// Following a resize: the pane keeps showing what it showed, at the new size.
#include "imagelib/imagelib.h"
#include "pane/DrawPane.h"
#include "pane/Numbers.h"

#include <QApplication>
#include <QScrollBar>
#include <QWidget>

#include "toolkit/Fonts.h"
#include "topics/MyTextPane.h"

void DrawPane::resizeStarts() {
    // Pictures are kept at the size of the picture area, in device pixels.
    if (QWidget* w = widget()) KeepPicturesForArea(w->width(), w->height());
    // Several size changes may come before one repaint: the first one knows.
    if (FirstPaint == 0 && SaveYb != 0) HighlightBeforeResize = Trunc16(SaveId);
}

void DrawPane::resizeRepainted() {
    Telling told(this);
    FollowResize();
    HighlightBeforeResize = -1;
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
        IMG_FitDisplay(hdib);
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
            KeepReading([this] { FillTextBuffer(LastTextId); });
            GetImageArea();
            DrawHeldPicture(Trunc16(PictX), Trunc16(PictY), Trunc16(PictW), Trunc16(PictH));
        }
        // The box of the topic highlighted before, in the new layout.
        if (HighlightBeforeResize >= 0) HighlightTopic(HighlightBeforeResize);
    }
    d->unlock();
}

void DrawPane::RelayWhereCells() {
    PlaceWhereCells();
    for (int k = 1; k <= NumWhere; ++k) {
        RefitBitmapObject(WhereArray[k].WhereHddb, Trunc16(WhereBoxWidth), Trunc16(WhereBoxHeight));
    }
}

void DrawPane::TextSizeChanged() {
    if (HaveTextPane != 1 || WordPane == nullptr) return;
    Telling told(this);
    // The reading place: the first row in view, as a share of all the rows.
    const double rows = static_cast<double>(WordPane->rows().size());
    const double place = rows > 0 ? WordPane->scrollBar()->value() / rows : 0.0;
    zDisplay* d = canvas();
    d->lock();
    KeepReading([this] { FillTextBuffer(LastTextId); });
    d->unlock();
    WordPane->updateScrollRange();
    WordPane->scrollBar()->setValue(static_cast<int>(std::lround(place * static_cast<double>(WordPane->rows().size()))));
    // Where the keys read, the row of the reading position stays in view.
    if (WordPane->widget() != nullptr && WordPane->widget()->hasFocus()) WordPane->showRow(WordPane->cellAt(WordPane->caret()).row);
    Announcement = QStringLiteral("Text size %1").arg(TextPanePixels());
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
