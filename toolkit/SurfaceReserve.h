// The pixels of the pane's first surface, made ahead on a thread of their
// own. A screen's worth of new memory is slow to touch for the first time
// (the kernel hands over every page as it is first written, about 10 to 20
// ms for a 1920 x 1080 screen); begun as soon as the screen's size is known,
// the touching runs beside the building of the application and its window,
// and the window's first paint finds its surface ready.
#pragma once

#include <QImage>

// Starts making a white surface of width x height device pixels (the whole
// screen: every first surface of a window on it fits). Does nothing while
// one is held or when the size is not positive.
void ReserveSurface(int width, int height);

// A white RGB32 image of width x height device pixels on the reserved
// pixels, once they are made; a null image when there is no reserve or it is
// too small. The reserve is given up either way: only the first surface
// takes it.
QImage TakeReservedSurface(int width, int height);
