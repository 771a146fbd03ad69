/*
 * Talks to the X server over the connection Qt already holds, for things Qt does not answer:
 * window manager presence, real button state, and input still on its way. The queries are blocking
 * round trips; the two input tools instead put a native event filter in front of Qt, which
 * swallows or holds raw events before Qt sees them. Dropping input sends a marker event to the
 * program itself and runs a nested event loop until the filter meets it. Waiting for the display
 * comes before all this and opens connections of its own.
 */
#include "toolkit/X11.h"

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace x11 {
namespace {

// Null on any platform but xcb, which is how the functions below become no-ops there. The
// connection belongs to Qt and must not be disconnected here.
xcb_connection_t* Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* app = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return app != nullptr ? app->connection() : nullptr;
}

// A blocking round trip. The 0 asks the server to create the name if it is new, so XCB_ATOM_NONE
// comes back only when the request itself fails.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window named by a WINDOW property of w, or none.
xcb_window_t WindowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_WINDOW, 0, 1), nullptr),
        &std::free);
    // A property that is not set still gets a reply, with type none and no value, so the type and
    // the length are checked before four bytes are copied out.
    if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) {
        return XCB_WINDOW_NONE;
    }
    xcb_window_t value;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

// The major opcode of the X Input extension, through which Qt takes pointer
// and key input when the server has it; 0 when it has not.
std::uint8_t InputExtensionOpcode(xcb_connection_t* c) {
    // Asked of the server once; later calls return the first answer whatever connection they pass.
    static const std::uint8_t opcode = [c] {
        const char* name = "XInputExtension";
        std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
            xcb_query_extension_reply(c, xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(name)), name),
                                      nullptr),
            &std::free);
        return reply && reply->present ? reply->major_opcode : std::uint8_t{0};
    }();
    return opcode;
}

// Drops pointer and key events until the mark comes through.
class InputFilter : public QAbstractNativeEventFilter {
public:
    InputFilter(xcb_atom_t mark, std::uint8_t xinput) : mark_(mark), xinput_(xinput) {}

    // Returning true ends the event here; false passes it on to Qt, so paints and configure events
    // go on working while input is dropped.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        // The top bit is set on events that came through a send request. The mark is one: it
        // arrives as 161, and 161 & 0x7F is 33, XCB_CLIENT_MESSAGE. Without the mask it would not
        // be recognised.
        switch (e->response_type & 0x7F) {
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE:
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
            case XCB_MOTION_NOTIFY:
                return true;
            case XCB_CLIENT_MESSAGE: {
                const auto* m = static_cast<const xcb_client_message_event_t*>(message);
                // Other client messages, such as a window manager's request to close, must still
                // reach Qt.
                if (m->type != mark_) return false;
                seen = true;
                if (loop != nullptr) loop->quit();
                return true;
            }
            case XCB_GE_GENERIC: {
                const auto* g = static_cast<const xcb_ge_generic_event_t*>(message);
                // All extensions share this one event type, and their own numbers overlap, so the
                // opcode is compared before event_type is read as an input event.
                if (xinput_ == 0 || g->extension != xinput_) return false;
                // Key press and release, button press and release, motion;
                // touch begin, update and end.
                const std::uint16_t t = g->event_type;
                // For example 4 (button press) and 18 (touch begin) are dropped, while 7 (pointer
                // entering a window) passes.
                return (t >= 2 && t <= 6) || (t >= 18 && t <= 20);
            }
            default:
                return false;
        }
    }

    bool seen = false;
    QEventLoop* loop = nullptr;

private:
    xcb_atom_t mark_;
    std::uint8_t xinput_;
};

}  // namespace

bool WindowManagerRunning() {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) return false;
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) return false;
    const xcb_window_t w = WindowProperty(c, screens.data->root, check);
    // A stale property outlives its window manager; the live one names itself.
    return w != XCB_WINDOW_NONE && WindowProperty(c, w, check) == w;
}

void Sync() {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return;
    // The server handles one connection's requests in order, so a reply to any request shows that
    // the earlier ones are done. The focus it reports is thrown away.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::optional<bool> RightButtonDown() {
    xcb_connection_t* c = Connection();
    if (c == nullptr) return std::nullopt;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (screens.rem == 0) return std::nullopt;
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screens.data->root), nullptr), &std::free);
    // No reply is kept apart from false, which means the server did answer and the button is up.
    if (!reply) return std::nullopt;
    return (reply->mask & XCB_KEY_BUT_MASK_BUTTON_3) != 0;
}

void DropInputInFlight(QWidget* window, int boundMs) {
    xcb_connection_t* c = Connection();
    if (c == nullptr || window == nullptr || QAbstractEventDispatcher::instance() == nullptr) return;
    static const xcb_atom_t mark = Atom(c, "_KORVAL_INPUT_MARK");
    if (mark == XCB_ATOM_NONE) return;

    // The server sends the mark after every event it generated before it, so
    // once the mark is handled, so is all input given up to now.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->window()->winId());
    event.type = mark;
    InputFilter filter(mark, InputExtensionOpcode(c));
    // Installed before the mark is sent, so that no event can reach Qt unfiltered once the mark is
    // on its way.
    qApp->installNativeEventFilter(&filter);
    // With an empty event mask the server delivers to the client that created the window, which is
    // this program, whatever events the window has selected.
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Requests wait in a local buffer; unflushed, the mark might not leave and the loop would run
    // until the bound.
    xcb_flush(c);

    QEventLoop loop;
    filter.loop = &loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(boundMs);
    if (!filter.seen) loop.exec();
    // The loop lives on this stack frame, so the filter must not keep its address.
    filter.loop = nullptr;
    qApp->removeNativeEventFilter(&filter);
}

// Holds the core key events sent to the program's other windows until the
// window coming up has the focus, then sends them to it.
class TypeAhead::Holder : public QObject, public QAbstractNativeEventFilter {
public:
    Holder(xcb_connection_t* c, QWindow* target) : connection_(c), target_(target) {
        window_ = static_cast<xcb_window_t>(target->winId());
        qApp->installNativeEventFilter(this);
        // With this as context, the connection ends with the holder.
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) {
            if (w == target_) release();
        });
    }
    ~Holder() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (done_ || eventType != "xcb_generic_event_t" || message == nullptr) return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t type = e->response_type & 0x7F;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        // Keys already addressed to the new window, or arriving once it has the focus, need no
        // detour.
        if (key->event == window_ || QGuiApplication::focusWindow() == target_) return false;
        // A copy, since the event's memory is Qt's. Press and release share one layout, so one
        // vector keeps both in order.
        held_.push_back(*key);
        return true;
    }

private:
    void release() {
        done_ = true;
        // The filter goes before the keys are sent, so they are not caught and held a second time.
        qApp->removeNativeEventFilter(this);
        for (xcb_key_press_event_t key : held_) {
            key.event = window_;
            key.child = XCB_WINDOW_NONE;
            // The server passes a sent event to clients that selected this kind on the window, so
            // the mask has to match the press or release.
            const std::uint32_t mask = (key.response_type & 0x7F) == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                                                   : XCB_EVENT_MASK_KEY_RELEASE;
            xcb_send_event(connection_, 0, window_, mask, reinterpret_cast<const char*>(&key));
        }
        held_.clear();
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    // Only compared after construction, never dereferenced.
    QWindow* target_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    std::vector<xcb_key_press_event_t> held_;
    bool done_ = false;
};

TypeAhead::TypeAhead(QWidget* comingUp) {
    xcb_connection_t* c = Connection();
    if (c == nullptr || comingUp == nullptr) return;
    comingUp->winId();  // its X window exists from now on
    // Without a window handle holder_ stays null, and keys take their usual way.
    if (QWindow* w = comingUp->windowHandle()) holder_ = new Holder(c, w);
}

TypeAhead::~TypeAhead() { delete holder_; }

}  // namespace x11

namespace x11 {

bool AwaitDisplay(int boundMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // The deadline is tested after each attempt, so even a bound of 0 tries once. With boundMs 100
    // and instant refusals, attempts fall at about 0, 10, 30, 70 and 150 ms, then it gives up: the
    // last sleep may overrun the bound.
    for (int wait = 10;; wait = std::min(wait * 2, 200)) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const bool connected = xcb_connection_has_error(c) == 0;
        // xcb_connect returns an object even on failure, which has to be released too; the error
        // is therefore read first.
        xcb_disconnect(c);
        if (connected) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
}

}  // namespace x11
