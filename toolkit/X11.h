// What the toolkit layer asks of an X11 window system directly, where Qt
// gives no answer of its own. Every call does nothing (or answers false) on
// other platforms, such as the offscreen one of the tests.
#pragma once

#include <optional>

class QWidget;

namespace x11 {

// A window manager that follows the extended window manager hints runs on
// the display (it names its check window on the root window).
bool WindowManagerRunning();

// Waits until the X server has carried out everything this program asked of
// it so far (a window's picture put on the screen among it).
void Sync();

// Handles every event the X server sent to this program before the call,
// dropping the pointer and key input among them, so that input the user gave
// while the program was busy has no effect. Paints, configure and other
// events are handled as usual. window names a window of this program (the
// mark travels through it); boundMs bounds the wait when the server does not
// answer.
void DropInputInFlight(QWidget* window, int boundMs);

// Whether the pointer's right button is held down now, as the X server knows
// it (input dropped on its way is not in Qt's own button state); no answer on
// other platforms.
std::optional<bool> RightButtonDown();

// Keys typed while a window of this program comes up (mapped by the window
// manager a little after it is shown) go to the window that still has the
// keyboard focus, which a modal window blocks: they would be lost. While one
// of these lives, such keys are held and given to the window coming up once
// it has the focus. Does nothing on other platforms.
class TypeAhead {
public:
    explicit TypeAhead(QWidget* comingUp);
    ~TypeAhead();
    TypeAhead(const TypeAhead&) = delete;
    TypeAhead& operator=(const TypeAhead&) = delete;

private:
    class Holder;
    Holder* holder_ = nullptr;
};

// Before the application exists: waits until the X server named by DISPLAY
// accepts a connection, trying again for up to boundMs. An X server may turn
// a connection away while many clients connect at once (Xvfb does, at the
// start of a session whose accessibility bus, its registry and a screen
// reader all connect to it); Qt ends the program when its own connection
// fails, so the viewer connects only once the server answers. False when it
// never did.
bool AwaitDisplay(int boundMs);

}  // namespace x11
