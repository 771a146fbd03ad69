#include "toolkit/Wayland.h"

#include <dlfcn.h>
#include <wayland-client.h>

#include <cstdint>
#include <type_traits>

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

// The few calls of libwayland-client used here, from the copy Qt's Wayland
// platform has loaded: the viewer does not link the library, which costs
// every start on X11 its loading.
struct Client {
    decltype(&wl_proxy_marshal_flags) marshalFlags = nullptr;
    decltype(&wl_proxy_get_version) version = nullptr;
    decltype(&wl_proxy_add_listener) addListener = nullptr;
    decltype(&wl_proxy_destroy) destroy = nullptr;
    decltype(&wl_display_flush) flush = nullptr;
    const wl_interface* callbackInterface = nullptr;

    Client() {
        void* lib = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (lib == nullptr) return;  // kept loaded: Qt's platform holds it
        auto find = [lib](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name)); };
        find(marshalFlags, "wl_proxy_marshal_flags");
        find(version, "wl_proxy_get_version");
        find(addListener, "wl_proxy_add_listener");
        find(destroy, "wl_proxy_destroy");
        find(flush, "wl_display_flush");
        callbackInterface = static_cast<const wl_interface*>(::dlsym(lib, "wl_callback_interface"));
    }
    bool usable() const {
        return marshalFlags != nullptr && version != nullptr && addListener != nullptr && destroy != nullptr &&
               flush != nullptr && callbackInterface != nullptr;
    }
};

const Client& TheClient() {
    static const Client client;
    return client;
}

}  // namespace

bool Running() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

void DropInputInFlight(int boundMs) {
    wl_display* display = Display();
    if (display == nullptr) return;
    // The compositor answers the sync after every event it sent before it, on
    // the queue Qt reads: once the answer is handled, so is all input given up
    // to now (Qt has turned it into its own events, queued).
    const Client& wl = TheClient();
    if (!wl.usable()) return;
    Mark mark;
    // wl_display_sync, wl_callback_add_listener and wl_display_flush.
    auto* proxy = reinterpret_cast<wl_proxy*>(display);
    wl_proxy* sync = wl.marshalFlags(proxy, WL_DISPLAY_SYNC, wl.callbackInterface, wl.version(proxy), 0, nullptr);
    if (sync == nullptr) return;
    wl.addListener(sync, reinterpret_cast<void (**)(void)>(const_cast<wl_callback_listener*>(&kMarkListener)), &mark);
    wl.flush(display);

    QEventLoop loop;
    mark.loop = &loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(boundMs);
    if (!mark.seen) loop.exec();
    mark.loop = nullptr;
    // An answer that comes after the bound finds no listener.
    wl.destroy(sync);
    // Qt's input events made from what came before the answer wait in its
    // queue of window-system events; one pass of the event loop delivers them
    // all, while the caller's filter drops them.
    QCoreApplication::processEvents();
}

}  // namespace wayland
