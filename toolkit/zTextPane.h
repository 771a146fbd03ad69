// A scrolling pane of text rows with a (column, row) cursor, drawn in the
// fixed-pitch font. Rows longer than the pane's columns (or, in a pane wider
// than those, than the cells that fit across it) continue on the next row.
// Every row put is kept; the scroll bar reaches all of them.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/zWindow.h"

class QScrollBar;

class zTextPane : public zWindow {
public:
    zTextPane(zWindow* parent, zSizer* sizer, std::uint32_t style, int rows, int columns);
    ~zTextPane() override;

    int show(int mode = 1) override;
    void setTextCursor(int column, int row);
    // Puts formatted text at the cursor; "\n" moves to the first column of the next row.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Vertical scroll range before the pane is shown; show() widens it to cover all rows.
    void scrollLimits(int low, int high);
    // Removes every row; the cursor goes home.
    void clear();
    // The row just ended by "\n" and the next are one line of the text, broken
    // by a word wrap: a copy joins them again with a blank.
    void wrapped();

    int columns() const { return columns_; }
    // The rows put so far, top to bottom.
    const std::vector<std::string>& rows() const { return rows_; }
    QScrollBar* scrollBar() const;

    // Selecting with the pointer (a drag) or all at once; the selection as
    // shown, rows joined by line ends.
    struct Cell {
        int row = 0, column = 0;
        friend bool operator<(const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        }
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    void select(Cell from, Cell to);
    void selectAll();
    bool hasSelection() const { return !(selFrom_ == selTo_); }
    // The selected text, or all of it when nothing is selected, as the text
    // holds it: rows a wrap made of one line are joined again.
    QString selectedText() const;
    // The first and the one-past-last selected cells, in order.
    std::pair<Cell, Cell> selection() const;
    // Marks every place of these words (any case) until the pane is cleared.
    void mark(const QStringList& words);
    const QStringList& marked() const { return marked_; }
    // Rows visible at once in the pane's current height.
    int visibleRows() const;
    void updateScrollRange();

    // The text as shown, rows joined by line ends: one character per cell,
    // so a cell's offset in it is its column plus the rows before.
    QString text() const;
    int offsetOf(Cell c) const;
    Cell cellAt(int offset) const;
    // Offsets in the text as the guide holds it (rows a wrap made of one line
    // joined again, as a copy gives them): the same character at the same
    // offset whatever width the text was wrapped to.
    int sourceOffsetOf(Cell c) const;
    Cell cellAtSource(int offset) const;
    // Where a cell is drawn, in screen coordinates.
    QRect cellRect(Cell c) const;
    // The cell under a point given in screen coordinates.
    Cell cellUnder(QPoint global) const;
    // The reading position (a caret, for assistive technology), as an offset.
    int caret() const { return caret_; }
    // Moved, the caret is told to assistive technology unless quietly: for a
    // text pane that takes the keys next, whose focus tells where its caret is.
    void setCaret(int offset, bool quietly = false);
    // Scrolls so that the row of a cell is in view.
    void showRow(int row);

private:
    void put(const std::string& text);
    // Characters a row holds before it continues on the next.
    int rowLength() const;

    int columns_;
    int caret_ = 0;
    int col_ = 0;
    int row_ = 0;
    bool rangePending_ = false;
    Cell selFrom_, selTo_;
    QStringList marked_;
    std::vector<std::string> rows_;
    // What joins a row to the next in a copy, for rows that continue a line:
    // a blank after a word wrap, nothing where a row ran out of cells.
    std::map<int, const char*> joins_;
};
