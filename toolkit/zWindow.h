// Windows of the toolkit layer: sizers, the frame with its menu and icon, and
// the child pane whose display all drawing goes through.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "toolkit/zDisplay.h"
#include "toolkit/zTypes.h"

class QMainWindow;
class QMenuBar;
class QAction;

// Places a child window inside its parent's client area.
class zSizer {
public:
    zSizer() = default;  // free-standing: the window places itself
    zSizer(int x, int y, int w, int h) : fixed_(true), x_(x), y_(y), w_(w), h_(h) {}
    virtual ~zSizer() = default;
    virtual bool places() const { return fixed_; }
    virtual QRect place(const QRect& /*parentClient*/) const { return QRect(x_, y_, w_, h_); }

private:
    bool fixed_ = false;
    int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

// Keeps a child covering its parent's whole client area, also after a resize.
class zSizeWithParent : public zSizer {
public:
    bool places() const override { return true; }
    QRect place(const QRect& parentClient) const override { return QRect(QPoint(0, 0), parentClient.size()); }
};

enum { IDC_ARROW = 32512, IDC_WAIT = 32514 };

// Show codes of zWindow::show.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
};

class zCursor {
public:
    zCursor() : handle_(IDC_ARROW) {}
    explicit zCursor(int stockId) : handle_(static_cast<std::uint16_t>(stockId)) {}
    std::uint16_t handle() const { return handle_; }
    Qt::CursorShape shape() const { return handle_ == IDC_WAIT ? Qt::WaitCursor : Qt::ArrowCursor; }

private:
    std::uint16_t handle_;
};

class zIcon {
public:
    explicit zIcon(zResId id);
    const QIcon& icon() const;

private:
    std::shared_ptr<QIcon> icon_;
};

class zWindow {
public:
    zWindow(zWindow* parent, zSizer* sizer);
    virtual ~zWindow();
    zWindow(const zWindow&) = delete;
    zWindow& operator=(const zWindow&) = delete;

    zWindow* parent() const { return parent_; }
    QWidget* widget() const { return widget_; }
    // Where child windows live.
    virtual QWidget* clientWidget() const { return widget_; }
    virtual int show(int mode = 1);
    void setCursor(const zCursor& c);
    zCursor cursor() const { return cursor_; }
    // Re-applies the sizer against the parent's client area.
    void place();

protected:
    void attach(QWidget* w);

private:
    zWindow* parent_;
    std::unique_ptr<zSizer> sizer_;
    QPointer<QWidget> widget_;
    zCursor cursor_;
    QObject* placer_ = nullptr;
};

class zFrameWin : public zWindow {
public:
    zFrameWin(zWindow* parent, zSizer* sizer, std::uint32_t style, const char* title);
    ~zFrameWin() override;
    QWidget* clientWidget() const override;
    void caption(const zString& text);
    void caption(const char* text) { caption(zString(text)); }
    zString caption() const;
    void setIcon(zIcon* icon);
    int show(int mode = 1) override;
    QMainWindow* mainWindow() const;
    // Runs fn (within context's life) once the frame has its final size after
    // its first show: at once where it shows at the size it was given, after
    // the window manager's answer where one maximises it (bounded by a short
    // fallback where no answer comes).
    void whenSettled(QObject* context, std::function<void()> fn);
    bool settled() const { return settled_; }

private:
    friend class SettleWatcher;
    // Holds back whenSettled until the window manager has maximised the frame.
    void awaitMaximise(QSize restored);
    void settle();

    QWidget* client_;
    zString caption_;
    bool shown_ = false;
    bool settled_ = true;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> onSettled_;
};

class zMenu;

class zAppFrame : public zFrameWin {
public:
    zAppFrame(zWindow* parent, zSizer* sizer, std::uint32_t style, const char* title);
    ~zAppFrame() override;
    void menu(zMenu* m);
    zMenu* menu() const { return menu_; }

private:
    zMenu* menu_ = nullptr;
};

// A menu bar built from one of the program's menu resources.
struct zMenuItemRes {
    const char* popup;
    const char* text;
    int id;
};
struct zMenuRes {
    const zMenuItemRes* items;
    int count;
};
// Defined by the program: its menus and icons, named by resource id.
const zMenuRes* LoadMenuResource(int id);
QIcon LoadIconResource(int id);

class zMenu {
public:
    zMenu(zFrameWin* frame, zResId id);
    ~zMenu();
    template <class T>
    void setCommand(T* target, int (T::*fn)(zEvent*), int id) {
        bind(id, [target, fn](zEvent* e) { return (target->*fn)(e); });
    }
    // The action of a command id, for tests and the end-to-end checks.
    QAction* action(int id) const;
    QMenuBar* bar() const { return bar_; }

private:
    void bind(int id, std::function<int(zEvent*)> handler);
    QMenuBar* bar_;
};

class zPane : public zWindow {
public:
    zPane(zWindow* parent, zSizer* sizer, std::uint32_t style = 0);
    ~zPane() override;

    zDisplay* canvas() { return display_.get(); }
    std::uint32_t style() const { return paneStyle_; }

    virtual int draw(zDrawEvt*) { return 0; }
    virtual int size(zSizeEvt*) { return 0; }
    virtual int mouseMove(const zMouseMoveEvt*) { return 0; }
    virtual int mouseButtonDown(const zMouseClickEvt*) { return 0; }
    virtual int mouseButtonUp(const zMouseClickEvt*) { return 0; }
    // A size change: resizeStarts runs before size, resizeRepainted after the
    // repaint that follows it.
    virtual void resizeStarts() {}
    virtual void resizeRepainted() {}
    // Assistive technology asks what the pane shows before the pane told it:
    // the pane describes itself now (zAccessibleUpdate).
    virtual void accessibleRefresh() {}

private:
    friend class PaneWidget;
    friend class zDisplay;
    std::uint32_t paneStyle_;
    std::unique_ptr<zDisplay> display_;
};

// Window styles the viewer names.
enum : std::uint32_t {
    WS_OVERLAPPEDWINDOW = 0x00CF0000u,
    WS_BORDER = 0x00800000u,
    WS_VSCROLL = 0x00200000u,
};
