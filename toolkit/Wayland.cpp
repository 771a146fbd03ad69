#include "toolkit/Wayland.h"

#include <wayland-client.h>

#include <cstdint>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>

namespace wayland {
namespace {

wl_display* Display() {
    if (!Running()) return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr) return nullptr;
    return static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

struct Mark {
    bool seen = false;
    QEventLoop* loop = nullptr;
};

void MarkDone(void* data, wl_callback*, std::uint32_t) {
    auto* mark = static_cast<Mark*>(data);
    mark->seen = true;
    if (mark->loop != nullptr) mark->loop->quit();
}

const wl_callback_listener kMarkListener{MarkDone};

}  // namespace

bool Running() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void DropInputInFlight(int boundMs) {
    wl_display* display = Display();
    if (display == nullptr) return;
    // The compositor answers the sync after every event it sent before it, on
    // the queue Qt reads: once the answer is handled, so is all input given up
    // to now (Qt has turned it into its own events, queued).
    Mark mark;
    wl_callback* sync = wl_display_sync(display);
    if (sync == nullptr) return;
    wl_callback_add_listener(sync, &kMarkListener, &mark);
    wl_display_flush(display);

    QEventLoop loop;
    mark.loop = &loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(boundMs);
    if (!mark.seen) loop.exec();
    mark.loop = nullptr;
    // An answer that comes after the bound finds no listener.
    wl_callback_destroy(sync);
    // Qt's input events made from what came before the answer wait in its
    // queue of window-system events; one pass of the event loop delivers them
    // all, while the caller's filter drops them.
    QCoreApplication::processEvents();
}

}  // namespace wayland
