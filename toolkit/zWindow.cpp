#include "toolkit/zWindow.h"

#include <QAction>
#include <QBackingStore>
#include <QGuiApplication>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "toolkit/StartTrace.h"
#include "toolkit/SurfacePixels.h"
#include "toolkit/Wayland.h"
#include "toolkit/X11.h"
#include "toolkit/zAccessible.h"

namespace {

// Re-places a child window whenever its parent's client area changes size.
class Placer : public QObject {
public:
    Placer(QObject* parent, zWindow* w) : QObject(parent), window_(w) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) window_->place();
        return false;
    }

private:
    zWindow* window_;
};

// On X11: the window's buffer in the window system's memory, made before the
// window is shown at the size it will have at most (the available screen; a
// smaller window keeps a buffer of more than half its size), and its pages
// given by the kernel on a thread while the window comes up. The first paint
// of a screen-sized window would otherwise wait for each of its pages as it
// first writes them.
void PrepareBackingStore(QWidget* w, QSize most) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    w->winId();
    QBackingStore* store = w->backingStore();
    if (store == nullptr) return;
    store->resize(most);
    if (auto* image = dynamic_cast<QImage*>(store->paintDevice()); image != nullptr && !image->isNull()) {
        PopulateAhead(image->bits(), static_cast<std::size_t>(image->sizeInBytes()));
    }
}

std::int16_t Clamp16(int v) {
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

}  // namespace

// The Qt widget behind a pane: shows the backing surface and turns Qt's
// events into the pane's handlers.
class PaneWidget : public QWidget {
public:
    PaneWidget(zPane* pane) : pane_(pane) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);  // the keys of the window go to its pane
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!paintedOnce_) {
            paintedOnce_ = true;
            StartMark("pane widget paints");
        }
        QPainter p(this);
        pane_->display_->makeHeldSurface();
        const QImage& surface = pane_->display_->surface();
        const qreal n = surface.devicePixelRatio();
        const QRect r = e->rect();
        p.drawImage(r, surface, QRectF(r.x() * n, r.y() * n, r.width() * n, r.height() * n));
    }
    void resizeEvent(QResizeEvent*) override {
        pane_->display_->resizeSurface(width(), height());
        pane_->resizeStarts();
        pane_->display_->followResize_ = true;
        zSizeEvt ev(width(), height());
        pane_->size(&ev);
        // The repaint of the new size runs within the resize, so that the
        // window's own paint at that size shows the pane drawn, not white.
        pane_->display_->deliverPending();
    }
    void showEvent(QShowEvent*) override {
        if (shownOnce_) return;
        StartMark("pane widget shown");
        shownOnce_ = true;
        // The first paint waits for the frame's final size: it lays out what
        // the program keeps for the rest of its run.
        zFrameWin* frame = nullptr;
        for (zWindow* w = pane_->parent(); w != nullptr && frame == nullptr; w = w->parent()) {
            frame = dynamic_cast<zFrameWin*>(w);
        }
        if (frame == nullptr || frame->settled()) {
            pane_->display_->release();
        } else {
            // The first paint runs as soon as the window manager has given the
            // frame its size, ahead of the window's paint at that size: the
            // window shows the pane drawn, not white first.
            frame->whenSettled(this, [this] { pane_->display_->release(true); });
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const zMouseMoveEvt ev(Pos(e));
        pane_->mouseMove(&ev);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const zMouseClickEvt ev(Pos(e), static_cast<int>(e->button()));
        pane_->mouseButtonDown(&ev);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Qt hands the release to the pressed widget wherever it happens; the
        // release belongs to the window under the pointer: not the pane's
        // outside its rectangle, nor over the text pane that lies in it.
        const QPoint at = e->position().toPoint();
        if (!rect().contains(at) || childAt(at) != nullptr) return;
        const zMouseClickEvt ev(Pos(e), static_cast<int>(e->button()));
        pane_->mouseButtonUp(&ev);
    }

private:
    static zPoint Pos(QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        return {Clamp16(p.x()), Clamp16(p.y())};
    }
    zPane* pane_;
    bool shownOnce_ = false;
    bool paintedOnce_ = false;
};

zIcon::zIcon(zResId id) : icon_(std::make_shared<QIcon>(LoadIconResource(id.id))) {}
const QIcon& zIcon::icon() const { return *icon_; }

zWindow::zWindow(zWindow* parent, zSizer* sizer) : parent_(parent), sizer_(sizer) {}

zWindow::~zWindow() { delete widget_.data(); }

void zWindow::attach(QWidget* w) {
    widget_ = w;
    if (parent_ != nullptr) {
        QWidget* host = parent_->clientWidget();
        w->setParent(host);
        placer_ = new Placer(w, this);
        host->installEventFilter(placer_);
        place();
    }
}

void zWindow::place() {
    if (widget_ == nullptr || parent_ == nullptr || !sizer_ || !sizer_->places()) return;
    widget_->setGeometry(sizer_->place(parent_->clientWidget()->rect()));
}

int zWindow::show(int mode) {
    if (widget_ == nullptr) return 0;
    if (mode == SW_HIDE) {
        widget_->hide();
    } else {
        widget_->show();
    }
    return 1;
}

void zWindow::setCursor(const zCursor& c) {
    cursor_ = c;
    if (widget_ != nullptr) widget_->setCursor(QCursor(c.shape()));
}

zFrameWin::zFrameWin(zWindow* parent, zSizer* sizer, std::uint32_t, const char* title)
    : zWindow(parent, sizer), caption_(title ? title : "") {
    auto* mw = new QMainWindow;
    client_ = new QWidget(mw);
    mw->setCentralWidget(client_);
    mw->setWindowTitle(QString::fromLocal8Bit(caption_.c_str()));
    attach(mw);
}

zFrameWin::~zFrameWin() = default;

QWidget* zFrameWin::clientWidget() const { return client_; }
QMainWindow* zFrameWin::mainWindow() const { return static_cast<QMainWindow*>(widget()); }

void zFrameWin::caption(const zString& text) {
    caption_ = text;
    if (widget() != nullptr) widget()->setWindowTitle(QString::fromLocal8Bit(text.c_str()));
}

zString zFrameWin::caption() const { return caption_; }

void zFrameWin::setIcon(zIcon* icon) {
    if (icon != nullptr && widget() != nullptr) widget()->setWindowIcon(icon->icon());
}

int zFrameWin::show(int mode) {
    QWidget* w = widget();
    if (w == nullptr) return 0;
    if (!shown_) {
        shown_ = true;
        w->setWindowTitle(QString::fromLocal8Bit(caption_.c_str()));
    }
    switch (mode) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_SHOWMAXIMIZED: {
            const QRect avail = w->screen() != nullptr ? w->screen()->availableGeometry() : QRect();
            if ((x11::WindowManagerRunning() || wayland::Running()) && avail.isValid()) {
                // The window manager (on Wayland, always, the compositor)
                // maximises the frame and gives it its title bar. Restored, the
                // frame is three quarters of the screen, centred, its title bar
                // on the screen; a compositor places it where it chooses.
                QRect normal(0, 0, avail.width() * 3 / 4, avail.height() * 3 / 4);
                normal.moveCenter(avail.center());
                w->setGeometry(normal);
                awaitMaximise(normal.size());
            } else if (avail.isValid()) {
                // Nobody else maximises it: the frame fills the screen itself.
                w->setGeometry(avail);
            }
            if (avail.isValid()) PrepareBackingStore(w, avail.size());
            w->showMaximized();
            break;
        }
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            w->showMinimized();
            break;
        default:
            w->show();
            break;
    }
    return 1;
}

// Watches a frame that a window manager is to maximise: the frame has its final
// size when a resize away from its restored size arrives in the maximised
// state, or when the fallback runs out.
class SettleWatcher : public QObject {
public:
    SettleWatcher(zFrameWin* frame, QSize restored) : QObject(frame->widget()), frame_(frame), restored_(restored) {
        frame->widget()->installEventFilter(this);
        QTimer::singleShot(kFallbackMs, this, [this] { done(); });
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::WindowStateChange) {
            QWidget* w = frame_->widget();
            if ((w->windowState() & Qt::WindowMaximized) && w->size() != restored_) done();
        }
        return false;
    }

private:
    static constexpr int kFallbackMs = 1500;
    void done() {
        if (done_) return;
        done_ = true;
        // After the layout has placed the children at the new size.
        QTimer::singleShot(0, frame_->widget(), [f = frame_] { f->settle(); });
        deleteLater();
        frame_->widget()->removeEventFilter(this);
    }
    zFrameWin* frame_;
    QSize restored_;
    bool done_ = false;
};

void zFrameWin::awaitMaximise(QSize restored) {
    if (!settled_) return;
    settled_ = false;
    new SettleWatcher(this, restored);
}

void zFrameWin::settle() {
    if (settled_) return;
    settled_ = true;
    auto pending = std::move(onSettled_);
    onSettled_.clear();
    for (auto& [context, fn] : pending) {
        if (context) fn();
    }
}

void zFrameWin::whenSettled(QObject* context, std::function<void()> fn) {
    if (settled_) {
        fn();
    } else {
        onSettled_.emplace_back(context, std::move(fn));
    }
}

zAppFrame::zAppFrame(zWindow* parent, zSizer* sizer, std::uint32_t style, const char* title)
    : zFrameWin(parent, sizer, style, title) {}

zAppFrame::~zAppFrame() { delete menu_; }

void zAppFrame::menu(zMenu* m) {
    if (menu_ != m) delete menu_;
    menu_ = m;
}

zMenu::zMenu(zFrameWin* frame, zResId id) : bar_(new QMenuBar) {
    if (const zMenuRes* res = LoadMenuResource(id.id)) {
        for (int i = 0; i < res->count; ++i) {
            const zMenuItemRes& item = res->items[i];
            const QString popupTitle = QString::fromLatin1(item.popup);
            QMenu* popup = nullptr;
            for (QAction* a : bar_->actions()) {
                if (a->menu() != nullptr && a->text() == popupTitle) popup = a->menu();
            }
            if (popup == nullptr) popup = bar_->addMenu(popupTitle);
            QAction* act = popup->addAction(QString::fromLatin1(item.text));
            act->setData(item.id);
        }
    }
    frame->mainWindow()->setMenuBar(bar_);
}

zMenu::~zMenu() = default;

QAction* zMenu::action(int id) const {
    for (QAction* top : bar_->actions()) {
        if (top->menu() == nullptr) continue;
        for (QAction* a : top->menu()->actions()) {
            if (a->data().toInt() == id) return a;
        }
    }
    return nullptr;
}

void zMenu::bind(int id, std::function<int(zEvent*)> handler) {
    QAction* a = action(id);
    // A command bound to no item of the menu would never run: a fault of the
    // program, stopped at start rather than left silent.
    if (a == nullptr) qFatal("zMenu: no menu item has the command id %d", id);
    QObject::connect(a, &QAction::triggered, a, [handler = std::move(handler)] {
        zCommandEvt ev;
        handler(&ev);
    });
}

zPane::zPane(zWindow* parent, zSizer* sizer, std::uint32_t style)
    : zWindow(parent, sizer), paneStyle_(style), display_(std::make_unique<zDisplay>(this)) {
    auto* w = new PaneWidget(this);
    // Known as a pane before anyone asks for its accessible interface.
    zAccessibleAddPane(this, w);
    attach(w);
    display_->resizeSurface(w->width(), w->height());
}

zPane::~zPane() {
    zAccessibleRemovePane(this);
    // The widget goes first so that no event reaches a half-destroyed pane.
    delete widget();
}
