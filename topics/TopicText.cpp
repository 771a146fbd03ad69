// A topic's text: finding its section, word-wrapping it to the text area and
// putting it into a new text pane.
#include <QScrollBar>
#include <algorithm>
#include <string>
#include <utility>

#include "pane/DrawPane.h"
#include "view/Numbers.h"
#include "topics/GuideFormat.h"
#include "topics/MyTextPane.h"

// Replaces the text pane with a new one on each call, even when the same topic is asked for again.
void DrawPane::FillTextBuffer(int16 OurId) {
    LastTextId = OurId;
    if (HaveTextPane == 1 && WordPane != nullptr) {
        delete WordPane;
        WordPane = nullptr;
    }
    WordPane = new MyTextPane(this, new zSizer(Trunc16(TextX), Trunc16(TextY), Trunc16(TextW), Trunc16(TextH)),
                              style() | WS_BORDER | WS_VSCROLL, 50);
    WordPane->setTextCursor(0, 0);
    zDisplay* d = canvas();
    // The right and bottom edges are added up before truncation: an x of 10.6 and a width of 20.6
    // end at 31, where truncating each first would give 30.
    Rectangle(d->hDC(), Trunc16(TextX), Trunc16(TextY), Trunc16(static_cast<double>(TextX) + TextW),
              Trunc16(static_cast<double>(TextY) + TextH));
    HaveTextPane = 1;
    WordPane->show(SW_SHOWNORMAL);
    // The font has to be on the canvas before ReadText runs, because the rows are wrapped by
    // widths measured there. It is popped and deleted once the rows are in.
    auto* OurFont = new zFont(GetStockObject(SYSTEM_FIXED_FONT), true);
    d->pushFont(OurFont);
    ReadText(OurId);
    delete d->popFont();
    TellNow(PaneReport::Topic);
}

// Needs a live WordPane, which the rows are written to without a test; FillTextBuffer creates it
// first.
void DrawPane::ReadText(int16 OurId) {
    const zString OurFileName = PaneFileName;
    EncryptFileOpen(OurFileName.c_str());

    zDisplay* d = canvas();
    // The test below is strict: with TextW at 430, a row 399 wide fits and one 400 wide does not.
    const float limit = TextW - 30.0f;
    auto fits = [&](const std::string& text, std::size_t from, std::size_t to) {
        const int width = to > from ? d->getTextDim(text.data() + from, static_cast<int>(to - from)).width : 0;
        return static_cast<float>(width) < limit;
    };
    auto putRow = [this](const std::string& row) {
        // The row goes in as an argument, not as the format, so a percent sign in a guide's text
        // is printed as it stands.
        WordPane->printf("%s", row.c_str());
        WordPane->printf("\n");
    };

    auto getline = [this](char* buf, int maxbuf) { return EncryptFileGetline(buf, static_cast<int16>(maxbuf)); };
    guide::ScanTopicSections(getline, OurId, [&](const std::string& heading, std::string bigbuf) {
        putRow(guide::ShownHeading(heading.c_str()));
        WordPane->show(SW_SHOWNORMAL);
        // A row grows word by word while its measured width stays below the
        // limit; "@@" forces a break.
        guide::WrapParagraph(std::move(bigbuf), fits, [&](const std::string& row, bool wrapped) {
            putRow(row);
            if (wrapped) WordPane->wrapped();
        });
    });
    EncryptFileClose();
}

QString DrawPane::SelectedText() const {
    return HaveTextPane == 1 && WordPane != nullptr ? WordPane->selectedText() : QString();
}

void DrawPane::SelectAllText() {
    if (HaveTextPane == 1 && WordPane != nullptr) WordPane->selectAll();
}

void DrawPane::MarkText(const QStringList& words) {
    if (HaveTextPane == 1 && WordPane != nullptr) WordPane->mark(words);
}

void DrawPane::ScrollText(int key) {
    if (HaveTextPane != 1 || WordPane == nullptr) return;
    QScrollBar* bar = WordPane->scrollBar();
    // The range is updated first, since the page step and both ends are read from the bar below.
    WordPane->updateScrollRange();
    // A page moves one step less than the bar's page step, so 20 gives 19; a step of 1 or 0 still
    // moves by 1.
    const int page = std::max(1, bar->pageStep() - 1);
    // Any key other than these three goes to the end. QScrollBar holds a value past either end at
    // that end.
    bar->setValue(key == Qt::Key_PageUp     ? bar->value() - page
                  : key == Qt::Key_PageDown ? bar->value() + page
                  : key == Qt::Key_Home     ? bar->minimum()
                                            : bar->maximum());
}
