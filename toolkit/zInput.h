// Dropping the pointer and key input that is pending at a given moment.
#pragma once

class QWidget;

// Drops every pointer and key event given up to now: those Qt has queued and,
// on X11 and Wayland, those still on their way from the server or compositor
// to the program (window names a window of the program). Nothing else (paints, close requests,
// timers) is lost.
void zDropPendingInput(QWidget* window);
