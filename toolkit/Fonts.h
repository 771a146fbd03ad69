// The two fonts the viewer draws with, chosen by family and pixel size so that
// text measures the same on every machine that has the DejaVu fonts.
#pragma once

#include <QFont>

// Proportional face of box titles; a line of it fits in 15 pixels.
QFont SystemFont();
// Fixed-pitch face of the text pane.
QFont SystemFixedFont();
