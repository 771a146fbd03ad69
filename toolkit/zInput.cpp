#include "toolkit/zInput.h"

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

void zDropPendingInput() {
    static InputDropper dropper;
    if (dropper.active || qApp == nullptr) return;
    dropper.active = true;
    qApp->installEventFilter(&dropper);
    // A zero timer runs once the event loop has handled what is queued now.
    QTimer::singleShot(0, qApp, [] {
        qApp->removeEventFilter(&dropper);
        dropper.active = false;
    });
}
