#include "toolkit/zTextPane.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <cstdarg>
#include <cstdio>

#include "toolkit/Charset.h"
#include "toolkit/Fonts.h"

namespace {

constexpr int kTextMargin = 2;  // pixels between the border and the first column

class TextView : public QWidget {
public:
    TextView(zTextPane* pane, QScrollBar* bar, QWidget* parent)
        : QWidget(parent), pane_(pane), bar_(bar) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const QFont font = SystemFixedFont();
        p.setFont(font);
        p.setPen(Qt::black);
        const QFontMetrics fm(font);
        const auto& rows = pane_->rows();
        const int first = bar_->value();
        for (int i = first, y = 0; i < static_cast<int>(rows.size()) && y < height(); ++i, y += fm.height()) {
            p.drawText(kTextMargin, y + fm.ascent(), ShownText(rows[i].data(), static_cast<int>(rows[i].size())));
        }
    }
    void resizeEvent(QResizeEvent*) override { pane_->updateScrollRange(); }
    void wheelEvent(QWheelEvent* e) override {
        const int steps = e->angleDelta().y() / 40;
        bar_->setValue(bar_->value() - steps);
        e->accept();
    }

private:
    zTextPane* pane_;
    QScrollBar* bar_;
};

class TextFrame : public QFrame {
public:
    QScrollBar* bar = nullptr;
    QWidget* view = nullptr;
};

}  // namespace

zTextPane::zTextPane(zWindow* parent, zSizer* sizer, std::uint32_t style, int rows, int columns)
    : zWindow(parent, sizer), pageRows_(rows), columns_(columns) {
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
    layout->addWidget(frame->view, 1);
    layout->addWidget(frame->bar, 0);
    frame->bar->setVisible((style & WS_VSCROLL) != 0);
    QObject::connect(frame->bar, &QScrollBar::valueChanged, frame->view, [v = frame->view] { v->update(); });
    attach(frame);
}

zTextPane::~zTextPane() = default;

QScrollBar* zTextPane::scrollBar() const {
    auto* f = static_cast<TextFrame*>(widget());
    return f != nullptr ? f->bar : nullptr;
}

int zTextPane::visibleRows() const {
    auto* f = static_cast<TextFrame*>(widget());
    if (f == nullptr) return 0;
    const int line = QFontMetrics(SystemFixedFont()).height();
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
    b->setRange(0, std::max(0, static_cast<int>(rows_.size()) - page));
    if (auto* f = static_cast<TextFrame*>(widget())) f->view->update();
}

int zTextPane::show(int mode) {
    const int r = zWindow::show(mode);
    updateScrollRange();
    return r;
}

void zTextPane::clear() {
    rows_.clear();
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
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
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
    const int barWidth = bar != nullptr && !bar->isHidden() ? bar->sizeHint().width() : 0;
    const int cell = QFontMetrics(SystemFixedFont()).horizontalAdvance(QLatin1Char('M'));
    const int fitting = (w->width() - 2 * frame - barWidth - kTextMargin) / std::max(1, cell);
    return std::max(columns_, fitting);
}

void zTextPane::put(const std::string& text) {
    const int length = rowLength();
    for (char c : text) {
        if (c == '\n') {
            if (rows_.size() < static_cast<std::size_t>(row_) + 1) rows_.resize(row_ + 1);
            ++row_;
            col_ = 0;
            continue;
        }
        if (col_ >= length) {
            ++row_;
            col_ = 0;
        }
        if (rows_.size() < static_cast<std::size_t>(row_) + 1) rows_.resize(row_ + 1);
        std::string& line = rows_[row_];
        if (line.size() < static_cast<std::size_t>(col_) + 1) line.resize(col_ + 1, ' ');
        line[col_] = c;
        ++col_;
    }
    // The scroll range follows once all the rows of a text are in.
    if (widget() != nullptr && widget()->isVisible() && !rangePending_) {
        rangePending_ = true;
        QTimer::singleShot(0, widget(), [this] {
            rangePending_ = false;
            updateScrollRange();
        });
    }
}
