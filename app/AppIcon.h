// The viewer's icon: a box column in miniature, drawn on a 64 by 64 grid.
#pragma once

#include <QImage>
#include <string>

// The icon at size x size pixels.
QImage AppIconImage(int size);
// The same icon as an SVG document.
std::string AppIconSvg();
