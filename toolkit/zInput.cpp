#include "toolkit/zInput.h"

#include "toolkit/Wayland.h"
#include "toolkit/X11.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {

class InputDropper : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
            case QEvent::TabletMove:
                return true;
            default:
                return false;
        }
    }
    bool active = false;
};

}  // namespace

void zDropPendingInput(QWidget* window) {
    static InputDropper dropper;
    if (dropper.active || qApp == nullptr) return;
    dropper.active = true;
    qApp->installEventFilter(&dropper);
    // Input the user gave during the busy work may still wait in the window
    // system's connection, not yet turned into Qt's events: fetch and drop it.
    x11::DropInputInFlight(window, 2000);
    wayland::DropInputInFlight(2000);
    // A zero timer runs once the event loop has handled what is queued now.
    QTimer::singleShot(0, qApp, [] {
        qApp->removeEventFilter(&dropper);
        dropper.active = false;
    });
}
