/*
 * Shows rows of fixed-width text that can be scrolled, selected and read from the keys, and
 * describes them to assistive technology. put fills the rows and notes which row breaks came from
 * wrapping; the view paints them and turns mouse and keys into cells, while the frame around it
 * holds the keyboard focus. A place in the text is either a cell or an offset that counts one
 * character for each row break; offsetOf and cellAt convert between the two. sourceOffsetOf and
 * cellAtSource count the text as it was before wrapping instead.
 */
#include "toolkit/zTextPane.h"

#include <cstring>

#include <QAccessibleWidget>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <tuple>
#include <cstdarg>
#include <cstdio>

#include "toolkit/Charset.h"
#include "toolkit/Fonts.h"
#include "toolkit/zAccessible.h"

namespace {

constexpr int kTextMargin = 2;  // pixels between the border and the first column

class TextView : public QWidget {
public:
    TextView(zTextPane* pane, QScrollBar* bar, QWidget* parent)
        : QWidget(parent), pane_(pane), bar_(bar) {
        // Qt then does not clear the background before a paint, which saves flicker; paintEvent
        // must therefore fill the whole rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const QFont font = SystemFixedFont();
        p.setFont(font);
        p.setPen(Qt::black);
        const TextMeasure& fm = TextMeasure::of(font);
        const auto& rows = pane_->rows();
        const int first = bar_->value();
        const auto [from, to] = pane_->selection();
        const int cell = fm.cell();
        for (int i = first, y = 0; i < static_cast<int>(rows.size()) && y < height(); ++i, y += fm.height()) {
            const QString shown = ShownText(rows[i].data(), static_cast<int>(rows[i].size()));
            for (const QString& w : pane_->marked()) {
                for (qsizetype at = shown.indexOf(w, 0, Qt::CaseInsensitive); at >= 0;
                     at = shown.indexOf(w, at + w.size(), Qt::CaseInsensitive)) {
                    p.fillRect(kTextMargin + static_cast<int>(at) * cell, y, static_cast<int>(w.size()) * cell, fm.height(),
                               QColor(255, 236, 120));
                }
            }
            // Filled after the marks, so that the selection covers them, and before the text,
            // which is drawn over both.
            if (pane_->hasSelection() && i >= from.row && i <= to.row) {
                const int a = i == from.row ? from.column : 0;
                // A row whose break is selected too is filled one cell past its end. With a
                // selection from row 2 to row 4, a row 3 of 10 characters is filled for 11 cells,
                // and an empty row still shows one.
                const int b = i == to.row ? to.column : static_cast<int>(rows[i].size()) + 1;
                p.fillRect(kTextMargin + a * cell, y, (b - a) * cell, fm.height(), QColor(173, 214, 255));
            }
            p.drawText(kTextMargin, y + fm.ascent(), shown);
            // The reading position, while the keys read the text.
            const zTextPane::Cell caret = pane_->cellAt(pane_->caret());
            if (parentWidget()->hasFocus() && caret.row == i) p.fillRect(kTextMargin + caret.column * cell, y, 1, fm.height(), Qt::black);
        }
    }
    // The cell under a point, its column rounded to the nearest boundary.
    zTextPane::Cell CellAt(QPoint at) const {
        const TextMeasure& fm = TextMeasure::of(SystemFixedFont());
        const int cell = fm.cell();
        const int rows = static_cast<int>(pane_->rows().size());
        zTextPane::Cell c;
        // A point above the view counts as its first visible row. A point below it goes on to rows
        // further down, as far as the last one, so a drag can select beyond what is shown.
        c.row = std::clamp(bar_->value() + std::max(0, at.y()) / fm.height(), 0, std::max(0, rows - 1));
        const int length = rows > 0 ? static_cast<int>(pane_->rows()[static_cast<std::size_t>(c.row)].size()) : 0;
        // Half a cell is added before dividing. With cells 8 pixels wide, x = 13 gives (13 - 2 +
        // 4) / 8 = 1 and x = 14 gives 2, as the second character has its middle at 14. The column
        // may equal the row's length, the place after the last character.
        c.column = std::clamp((at.x() - kTextMargin + cell / 2) / cell, 0, length);
        return c;
    }
public:
    // Reached with Tab (the frame has the keys): the arrows, Home, End and the
    // page keys move the reading position (with Shift, the selection); other
    // keys are the window's.
    void readKey(QKeyEvent* e) {
        const auto& rows = pane_->rows();
        if (rows.empty()) {
            e->ignore();
            return;
        }
        zTextPane::Cell c = pane_->cellAt(pane_->caret());
        const int last = static_cast<int>(rows.size()) - 1;
        const auto length = [&rows](int row) { return static_cast<int>(rows[static_cast<std::size_t>(row)].size()); };
        const bool control = e->modifiers() & Qt::ControlModifier;
        // With Ctrl the arrows go by words: right to the end of the word, left
        // to its start (a screen reader speaks the word passed over).
        if (control && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
            // Words are found in the joined text, where a row break is a newline and so counts as
            // a blank; the step can thus cross rows. In "one two" Right from offset 3 passes the
            // blank and stops at 7, and Left from 7 stops at 4.
            const QString text = pane_->text();
            int at = pane_->offsetOf(c);
            const int end = static_cast<int>(text.size());
            const auto blank = [&text](int i) { return text[i].isSpace(); };
            if (e->key() == Qt::Key_Right) {
                while (at < end && blank(at)) ++at;
                while (at < end && !blank(at)) ++at;
            } else {
                while (at > 0 && blank(at - 1)) --at;
                while (at > 0 && !blank(at - 1)) --at;
            }
            c = pane_->cellAt(at);
        } else {
            switch (e->key()) {
                case Qt::Key_Left:
                    if (c.column > 0) {
                        --c.column;
                    } else if (c.row > 0) {
                        --c.row;
                        c.column = length(c.row);
                    }
                    break;
                case Qt::Key_Right:
                    if (c.column < length(c.row)) {
                        ++c.column;
                    } else if (c.row < last) {
                        ++c.row;
                        c.column = 0;
                    }
                    break;
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_PageUp:
                case Qt::Key_PageDown: {
                    // One row less than fits, so that a row of the old page stays in view: with 20
                    // visible rows a page key moves 19. The lower bound of 1 keeps the keys
                    // working in a pane one row high.
                    const int page = std::max(1, pane_->visibleRows() - 1);
                    const int step = e->key() == Qt::Key_Up ? -1 : e->key() == Qt::Key_Down ? 1 : e->key() == Qt::Key_PageUp ? -page : page;
                    c.row = std::clamp(c.row + step, 0, last);
                    // The column is cut to a shorter row and the earlier one is not remembered:
                    // going from column 30 through a row of 5 characters continues at column 5.
                    c.column = std::min(c.column, length(c.row));
                    break;
                }
                case Qt::Key_Home:
                    if (control) c.row = 0;
                    c.column = 0;
                    break;
                case Qt::Key_End:
                    if (control) c.row = last;
                    c.column = length(c.row);
                    break;
                default:
                    e->ignore();
                    return;
            }
        }
        if (e->modifiers() & Qt::ShiftModifier) {
            // Worked out before select, which moves the caret to the new cell. Without a selection
            // the caret's old place becomes the fixed end; with one, the end away from the caret
            // stays.
            const zTextPane::Cell anchor = pane_->hasSelection() ? anchorOf(c) : pane_->cellAt(pane_->caret());
            pane_->select(anchor, c);
            anchor_ = anchor;
        } else if (pane_->hasSelection()) {
            pane_->select(c, c);
        }
        // select already sets the caret but does not scroll; setCaret also brings its row into
        // view and reports the move to assistive technology.
        pane_->setCaret(pane_->offsetOf(c));
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        anchor_ = CellAt(e->position().toPoint());
        // An empty selection at the pressed cell drops the old one and puts the caret there.
        pane_->select(anchor_, anchor_);
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton)) return;
        pane_->select(anchor_, CellAt(e->position().toPoint()));
        update();
    }
    void resizeEvent(QResizeEvent*) override { pane_->updateScrollRange(); }
    void wheelEvent(QWheelEvent* e) override {
        // With Ctrl held the wheel sizes the text: that is for the window the
        // text pane lies in, so the wheel goes on to it.
        if (e->modifiers() & Qt::ControlModifier) {
            zWindow* host = pane_->parent();
            if (host != nullptr && host->widget() != nullptr) QCoreApplication::sendEvent(host->widget(), e);
            return;
        }
        // A usual wheel notch reports 120, which makes 3 rows. Turning the wheel away from the
        // user gives a positive delta and so a smaller row number; the bar keeps the value within
        // its range.
        const int steps = e->angleDelta().y() / 40;
        bar_->setValue(bar_->value() - steps);
        e->accept();
    }

private:
    // The end of the selection that stays while Shift and a key move the other.
    zTextPane::Cell anchorOf(zTextPane::Cell) const {
        const auto [from, to] = pane_->selection();
        // selection() gives its ends in text order, whichever way the selection was made, so the
        // caret tells which of them is the moving one. If it stands at the start, the end is the
        // one to keep.
        return pane_->cellAt(pane_->caret()) == from ? to : from;
    }
    zTextPane* pane_;
    QScrollBar* bar_;
    // The cell where the left button went down; mouseMoveEvent selects from here to the pointer.
    zTextPane::Cell anchor_;
};

// The frame is the text as assistive technology knows it (its text, caret and
// selection), so it is the frame that takes the keys: the object with the
// keyboard focus is the one whose caret moves.
class TextFrame : public QFrame {
public:
    // Both are set by the zTextPane constructor and are children of the frame, which deletes them
    // with itself. view must be set before the frame can receive keys or focus.
    QScrollBar* bar = nullptr;
    TextView* view = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override { view->readKey(e); }
    void focusInEvent(QFocusEvent*) override { view->update(); }
    void focusOutEvent(QFocusEvent*) override { view->update(); }
};

}  // namespace

// The rows a page was meant to hold: every row put is kept and the scroll
// range follows them, so the number is not needed.
zTextPane::zTextPane(zWindow* parent, zSizer* sizer, std::uint32_t style, int /*rows*/, int columns)
    : zWindow(parent, sizer), columns_(columns) {
    auto* frame = new TextFrame;
    if (style & WS_BORDER) {
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setLineWidth(1);
    }
    frame->setAutoFillBackground(true);
    frame->setPalette(QPalette(Qt::white));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(frame->frameWidth(), frame->frameWidth(), frame->frameWidth(),
                               frame->frameWidth());
    layout->setSpacing(0);
    frame->bar = new QScrollBar(Qt::Vertical, frame);
    frame->bar->setSingleStep(1);
    // The pane is white; the scroll bar keeps the style's own colours, so its
    // handle shows against its groove.
    frame->bar->setPalette(QApplication::palette(frame->bar));
    frame->view = new TextView(this, frame->bar, frame);
    // The rows are reached with Tab, to be read from the keys; a click leaves
    // the keys with the window's pane. The text pane is read, not typed in.
    frame->setFocusPolicy(Qt::TabFocus);
    frame->view->setFocusPolicy(Qt::NoFocus);
    frame->bar->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(frame->view, 1);
    layout->addWidget(frame->bar, 0);
    // A hidden bar is still in use: its value is the number of the first row shown, and the wheel
    // and showRow scroll by changing it.
    frame->bar->setVisible((style & WS_VSCROLL) != 0);
    QObject::connect(frame->bar, &QScrollBar::valueChanged, frame->view, [v = frame->view] { v->update(); });
    zAccessibleAddTextPane(this, frame);
    // The methods that cast widget() to TextFrame rely on the frame being the widget attached
    // here.
    attach(frame);
}

zTextPane::~zTextPane() {
    // A text pane replaced while the keys read it: they go back to the window it lay in.
    QWidget* w = widget();
    QWidget* focus = QApplication::focusWidget();
    if (w != nullptr && focus != nullptr && w->isAncestorOf(focus) && parent() != nullptr && parent()->widget() != nullptr) {
        parent()->widget()->setFocus();
    }
}

QScrollBar* zTextPane::scrollBar() const {
    auto* f = static_cast<TextFrame*>(widget());
    return f != nullptr ? f->bar : nullptr;
}

int zTextPane::visibleRows() const {
    auto* f = static_cast<TextFrame*>(widget());
    if (f == nullptr) return 0;
    const int line = TextMeasure::of(SystemFixedFont()).height();
    // Only whole rows count: a view 95 pixels high with lines of 16 has 5. The result is at least
    // 1 even before the view has a real height, so callers can use it as a page size.
    return std::max(1, f->view->height() / line);
}

void zTextPane::scrollLimits(int low, int high) {
    if (QScrollBar* b = scrollBar()) b->setRange(low, high);
}

void zTextPane::updateScrollRange() {
    QScrollBar* b = scrollBar();
    if (b == nullptr) return;
    const int page = visibleRows();
    b->setPageStep(page);
    // The largest value puts the last row at the bottom of the view: 100 rows with 20 visible
    // scroll from 0 to 80. If all rows fit, the range is 0 to 0 and the bar has nowhere to go.
    b->setRange(0, std::max(0, static_cast<int>(rows_.size()) - page));
    if (auto* f = static_cast<TextFrame*>(widget())) f->view->update();
}

int zTextPane::show(int mode) {
    const int r = zWindow::show(mode);
    // put and clear leave the range alone while the widget is not visible, so it has to be brought
    // up to date here.
    updateScrollRange();
    return r;
}

void zTextPane::select(Cell from, Cell to) {
    // The ends are kept in the order given, so to may lie before from; selection() sorts them. The
    // caret goes to the second end, which is the one the user moves.
    selFrom_ = from;
    selTo_ = to;
    caret_ = offsetOf(to);
    auto* f = static_cast<TextFrame*>(widget());
    if (f == nullptr) return;
    f->view->update();
    if (zAccessibleActive()) {
        const auto [a, b] = selection();
        QAccessibleTextSelectionEvent e(f, offsetOf(a), offsetOf(b));
        e.setCursorPosition(caret_);
        QAccessible::updateAccessibility(&e);
    }
}

QString zTextPane::text() const {
    QString all;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r > 0) all += QLatin1Char('\n');
        // offsetOf and cellAt count the bytes of the rows, so they agree with this string as long
        // as ShownText gives one character for each byte.
        all += ShownText(rows_[r].data(), static_cast<int>(rows_[r].size()));
    }
    return all;
}

int zTextPane::offsetOf(Cell c) const {
    int offset = 0;
    const int last = static_cast<int>(rows_.size()) - 1;
    const int row = std::clamp(c.row, 0, std::max(0, last));
    // The 1 stands for the newline that text() puts between rows. With the rows "abc" and "de",
    // cell row 1, column 1 is 3 + 1 + 1 = 5. Rows and columns outside the text are first brought
    // to its nearest edge.
    for (int r = 0; r < row; ++r) offset += static_cast<int>(rows_[static_cast<std::size_t>(r)].size()) + 1;
    const int length = rows_.empty() ? 0 : static_cast<int>(rows_[static_cast<std::size_t>(row)].size());
    return offset + std::clamp(c.column, 0, length);
}

zTextPane::Cell zTextPane::cellAt(int offset) const {
    Cell c;
    offset = std::max(0, offset);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const int length = static_cast<int>(rows_[r].size());
        c.row = static_cast<int>(r);
        // An offset equal to the length is the end of this row, in front of its newline. With the
        // rows "abc" and "de", 3 gives row 0, column 3; 5 is reduced by 4 and gives row 1, column
        // 1. An offset past the text ends up at the end of the last row.
        if (offset <= length) {
            c.column = offset;
            return c;
        }
        offset -= length + 1;
        c.column = length;
    }
    return c;
}

QRect zTextPane::cellRect(Cell c) const {
    auto* f = static_cast<TextFrame*>(widget());
    if (f == nullptr) return {};
    const TextMeasure& fm = TextMeasure::of(SystemFixedFont());
    // The row is counted from the first one shown, so a cell scrolled out of view gets a rectangle
    // above or below the view. The result is in screen coordinates.
    const QPoint at(kTextMargin + c.column * fm.cell(), (c.row - f->bar->value()) * fm.height());
    return QRect(f->view->mapToGlobal(at), QSize(fm.cell(), fm.height()));
}

zTextPane::Cell zTextPane::cellUnder(QPoint global) const {
    auto* f = static_cast<TextFrame*>(widget());
    if (f == nullptr || rows_.empty()) return {};
    const TextMeasure& fm = TextMeasure::of(SystemFixedFont());
    const QPoint at = f->view->mapFromGlobal(global);
    Cell c;
    // Division rounds towards zero, so a point just above the view would count as the first
    // visible row; the explicit -1 makes it the row before. The early return for an empty pane
    // matters here, since clamp needs an upper bound that is not below 0.
    c.row = std::clamp(f->bar->value() + (at.y() < 0 ? -1 : at.y() / fm.height()), 0, static_cast<int>(rows_.size()) - 1);
    const int length = static_cast<int>(rows_[static_cast<std::size_t>(c.row)].size());
    // Not rounded to the nearest boundary as in CellAt: this asks which character lies under the
    // point, not where a caret would go.
    c.column = std::clamp((at.x() - kTextMargin) / fm.cell(), 0, length);
    return c;
}

void zTextPane::setCaret(int offset, bool quietly) {
    // Converting to a cell and back brings an offset outside the text to its nearest end. The
    // selection is left as it is.
    caret_ = offsetOf(cellAt(offset));
    showRow(cellAt(caret_).row);
    auto* f = static_cast<TextFrame*>(widget());
    if (f != nullptr && zAccessibleActive() && !quietly) {
        QAccessibleTextCursorEvent e(f, caret_);
        QAccessible::updateAccessibility(&e);
    }
}

void zTextPane::showRow(int row) {
    QScrollBar* b = scrollBar();
    if (b == nullptr) return;
    // put leaves the range to a timer, so a row just added may lie beyond the old maximum, and
    // setValue would stop short of it.
    updateScrollRange();
    const int page = visibleRows();
    if (row < b->value()) b->setValue(row);
    // Scrolls just far enough: with 20 visible rows, row 50 sets the value to 31, and rows 31 to
    // 50 are shown.
    if (row >= b->value() + page) b->setValue(row - page + 1);
}

void zTextPane::mark(const QStringList& words) {
    marked_ = words;
    if (auto* f = static_cast<TextFrame*>(widget())) f->view->update();
}

int zTextPane::sourceOffsetOf(Cell c) const {
    int offset = 0;
    const int rows = static_cast<int>(rows_.size());
    for (int r = 0; r < std::min(c.row, rows); ++r) {
        const auto join = joins_.find(r);
        // A row break counts as long as what it stands for in the source: 1 for a real newline or
        // a wrapped blank, 0 where put split a row that was full. If "hello" was split into "hel"
        // and "lo", row 1, column 1 is source offset 3 + 0 + 1 = 4, whereas offsetOf gives 5.
        offset += static_cast<int>(rows_[static_cast<std::size_t>(r)].size()) +
                  (join == joins_.end() ? 1 : static_cast<int>(std::strlen(join->second)));
    }
    if (c.row < rows) offset += std::clamp(c.column, 0, static_cast<int>(rows_[static_cast<std::size_t>(c.row)].size()));
    return offset;
}

zTextPane::Cell zTextPane::cellAtSource(int offset) const {
    Cell c;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const int length = static_cast<int>(rows_[static_cast<std::size_t>(r)].size());
        // An offset at a split belongs to the end of the earlier row: with "hel" and "lo", 3 gives
        // row 0, column 3, and 4 gives row 1, column 1.
        if (offset <= length) return {r, std::max(0, offset)};
        const auto join = joins_.find(r);
        offset -= length + (join == joins_.end() ? 1 : static_cast<int>(std::strlen(join->second)));
        // An offset on a blank the wrap turned into a row break: the next row's start.
        if (offset < 0) return {r + 1, 0};
        c = {r, length};
    }
    return c;
}

void zTextPane::selectAll() {
    Cell end;
    if (!rows_.empty()) end = {static_cast<int>(rows_.size()) - 1, static_cast<int>(rows_.back().size())};
    select({}, end);
}

std::pair<zTextPane::Cell, zTextPane::Cell> zTextPane::selection() const {
    return selTo_ < selFrom_ ? std::pair{selTo_, selFrom_} : std::pair{selFrom_, selTo_};
}

QString zTextPane::selectedText() const {
    Cell from{}, to{};
    // With nothing selected the whole text is returned; an empty pane gives an empty string, as
    // the loop below has no row to visit.
    if (hasSelection()) {
        std::tie(from, to) = selection();
    } else if (!rows_.empty()) {
        to = {static_cast<int>(rows_.size()) - 1, static_cast<int>(rows_.back().size())};
    }
    QString text;
    for (int r = from.row; r <= to.row && r < static_cast<int>(rows_.size()); ++r) {
        const std::string& row = rows_[static_cast<std::size_t>(r)];
        const int a = r == from.row ? std::min(from.column, static_cast<int>(row.size())) : 0;
        const int b = r == to.row ? std::min(to.column, static_cast<int>(row.size())) : static_cast<int>(row.size());
        if (r > from.row) {
            // Breaks that came from wrapping are undone, so the copied text has the line breaks of
            // the source: "hel" and "lo" split by put come back as "hello", and rows parted by
            // wrapped() are joined with a blank.
            const auto join = joins_.find(r - 1);
            text += join == joins_.end() ? QStringLiteral("\n") : QLatin1String(join->second);
        }
        text += ShownText(row.data() + a, std::max(0, b - a));
    }
    return text;
}

void zTextPane::wrapped() {
    // To be called once the newline has been put, when row_ is already the next row: it marks the
    // break before that row as standing for a blank.
    if (row_ > 0) joins_[row_ - 1] = " ";
}

void zTextPane::clear() {
    selFrom_ = selTo_ = Cell{};
    marked_.clear();
    rows_.clear();
    // The joins are keyed by row number, so they have to go together with the rows; left behind,
    // they would apply to the rows of the next text.
    joins_.clear();
    col_ = 0;
    row_ = 0;
    if (widget() != nullptr && widget()->isVisible()) updateScrollRange();
}

void zTextPane::setTextCursor(int column, int row) {
    col_ = std::max(0, column);
    row_ = std::max(0, row);
}

int zTextPane::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf only measures, and it uses up the list it is given, so it gets a copy
    // and the second call the original.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
    // The size includes the terminating null, which lands on the string's own terminator. If
    // formatting fails, n is negative, an empty text is put and the caller gets the negative
    // value.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    put(text);
    return n;
}

int zTextPane::rowLength() const {
    // At least the pane's columns; where the pane is wider, as many cells as fit,
    // so that a row wrapped to the pane's width is never split inside a word.
    const QWidget* w = widget();
    if (w == nullptr) return columns_;
    const QScrollBar* bar = scrollBar();
    const int frame = static_cast<const QFrame*>(w)->frameWidth();
    // isHidden is also false for a bar whose pane has not been shown yet, so its width is already
    // counted at that time; isVisible would leave it out.
    const int barWidth = bar != nullptr && !bar->isHidden() ? bar->sizeHint().width() : 0;
    const int cell = TextMeasure::of(SystemFixedFont()).cell();
    // For example, a width of 660 with a frame of 1, a bar of 16 and cells of 8 pixels gives (660
    // - 2 - 16 - 2) / 8 = 80 columns.
    const int fitting = (w->width() - 2 * frame - barWidth - kTextMargin) / std::max(1, cell);
    // Text made larger or smaller than the standard size continues where the
    // pane ends, so that none of it lies beyond the pane's right edge.
    if (TextPanePixels() != kDefaultTextPixels) return std::max(1, fitting);
    return std::max(columns_, fitting);
}

void zTextPane::put(const std::string& text) {
    const int length = rowLength();
    for (char c : text) {
        if (c == '\n') {
            // Makes the row exist even if nothing was written to it, so that blank lines are kept.
            // The row after the newline is made only when a character arrives, so a closing
            // newline adds no empty row.
            if (rows_.size() < static_cast<std::size_t>(row_) + 1) rows_.resize(row_ + 1);
            ++row_;
            col_ = 0;
            continue;
        }
        // Tested before a character is written, not after: with a length of 80, a line of exactly
        // 80 characters followed by a newline takes one row, and only an 81st character starts
        // another. The empty join records that nothing of the source lies at this break.
        if (col_ >= length) {
            joins_[row_] = "";
            ++row_;
            col_ = 0;
        }
        if (rows_.size() < static_cast<std::size_t>(row_) + 1) rows_.resize(row_ + 1);
        std::string& line = rows_[row_];
        // setTextCursor may have placed the column beyond the row's end; the gap is filled with
        // blanks. Where the row already has text, the new characters replace it.
        if (line.size() < static_cast<std::size_t>(col_) + 1) line.resize(col_ + 1, ' ');
        line[col_] = c;
        ++col_;
    }
    // The scroll range follows once all the rows of a text are in.
    if (widget() != nullptr && widget()->isVisible() && !rangePending_) {
        // The flag lets many calls in a row share one timer. The widget is the timer's context, so
        // the call is dropped if the widget is deleted first.
        rangePending_ = true;
        QTimer::singleShot(0, widget(), [this] {
            rangePending_ = false;
            updateScrollRange();
        });
    }
}

namespace {

// The text pane as assistive technology reads it: a read-only text of many
// lines, with a caret, a selection and where each character is drawn.
class TextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    TextAccessible(zTextPane* text, QWidget* w) : QAccessibleWidget(w, QAccessible::EditableText), text_(text) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The cast to the base has to come before the conversion to void*: with two base classes
        // the text part lies at another address than the object, and Qt casts the pointer straight
        // back to it.
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return text_->text();
        if (t == QAccessible::Description) return zAccessibleSaying(this, QAccessibleWidget::text(t));
        return QAccessibleWidget::text(t);
    }
    // Its one child is the scroll bar; the rows are its text.
    int childCount() const override { return bar() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && bar() != nullptr ? QAccessible::queryAccessibleInterface(bar()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        return c != nullptr && bar() != nullptr && c->object() == bar() ? 0 : -1;
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !text_->hasSelection()) return;
        const auto [from, to] = text_->selection();
        *start = text_->offsetOf(from);
        *end = text_->offsetOf(to);
    }
    int selectionCount() const override { return text_->hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        // Collapses the selection at the caret, so the caret itself does not move.
        if (index == 0) text_->select(text_->cellAt(text_->caret()), text_->cellAt(text_->caret()));
    }
    void setSelection(int index, int start, int end) override {
        // The caret goes to end, also when end lies before start; cellAt brings offsets outside
        // the text to its nearest edge.
        if (index == 0) text_->select(text_->cellAt(start), text_->cellAt(end));
    }
    int cursorPosition() const override { return text_->caret(); }
    void setCursorPosition(int position) override { text_->setCaret(position); }
    QString text(int start, int end) const override {
        const QString all = text_->text();
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        // A negative end means the end of the text. An end before start is raised to start, which
        // gives an empty string.
        end = end < 0 ? static_cast<int>(all.size()) : std::clamp(end, start, static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(text_->text().size()); }
    QRect characterRect(int offset) const override { return text_->cellRect(text_->cellAt(offset)); }
    int offsetAtPoint(const QPoint& point) const override { return text_->offsetOf(text_->cellUnder(point)); }
    void scrollToSubstring(int start, int) override { text_->showRow(text_->cellAt(start).row); }
    // Reports the text as a single run without attributes, from 0 to its end.
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = std::max(offset, characterCount());
        return {};
    }

private:
    QWidget* bar() const { return text_->scrollBar(); }
    // Not owned. Text, caret and selection are read from the pane at the time of asking and not
    // kept here, so there is no copy to bring up to date when the rows change.
    zTextPane* text_;
};

}  // namespace

QAccessibleInterface* zTextPaneAccessible(zTextPane* text, QWidget* widget) { return new TextAccessible(text, widget); }
