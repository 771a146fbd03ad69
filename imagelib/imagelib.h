// The picture library's calls as the viewer makes them. Each acts on the
// current PictureLibrary (PictureLibrary.h); with none, each fails with a
// negative result (IMG_LoadedCount gives 0, IMG_KeptSize an invalid size).
#pragma once

#include <QSize>
#include <cstdint>

#include "imagelib/PictureLibrary.h"
#include "toolkit/Gdi.h"

// Reads and decodes a picture file; a handle of 0 or more, or negative.
std::int16_t IMG_DECOMPRESS_BITMAP(const char* fileName);
std::int16_t IMG_DELETE_BITMAP(std::int16_t hdib);
// Nothing to set up on a true-colour surface; checks the handle.
std::int16_t IMG_BITMAP_PALETTE(std::int16_t hdib, HDC dc);
// 100 draws the picture as decoded; other values bend its tones by 100 / gamma.
std::int16_t IMG_SET_GAMMA(std::int16_t hdib, std::int16_t gamma);
// Draws the picture fitted into the rectangle, aspect kept, centred, the rest white.
std::int16_t IMG_DISPLAY_BITMAP(std::int16_t hdib, HDC dc, std::int16_t x, std::int16_t y,
                                std::int16_t width, std::int16_t height);
// A device bitmap of exactly width x height with the picture fitted inside.
std::int16_t IMG_DIB_TO_DDB(std::int16_t hdib, std::int16_t width, std::int16_t height);
std::int16_t IMG_DISPLAY_DDB(std::int16_t hddb, HDC dc, std::int16_t x, std::int16_t y);

// Pictures held now; lets tests see that each is released.
int IMG_LoadedCount();

// See PictureLibrary::setDisplaySize, fitDisplay, enlarge, endEnlarged,
// keptSize.
void IMG_SetDisplaySize(int width, int height, int ratio = 1);
std::int16_t IMG_FitDisplay(std::int16_t hdib);
std::int16_t IMG_Enlarge(std::int16_t hdib, int width, int height);
std::int16_t IMG_EndEnlarged(std::int16_t hdib);
QSize IMG_KeptSize(std::int16_t hdib);

// Failure codes.
enum : std::int16_t {
    IMG_ERR_BAD_HANDLE = -1,
    IMG_ERR_NO_FILE = -2,
    IMG_ERR_FORMAT = -3,
    IMG_ERR_TOO_LARGE = -4,
    IMG_ERR_TABLE_FULL = -5,
    IMG_ERR_NO_LIBRARY = -6,  // no library is current
};
