// The picture library: decodes picture files into a table of pictures named by
// 16-bit handles, draws them fitted into a rectangle, and makes thumbnails.
// Every failure is a negative result; every call accepts and ignores a
// negative or unknown handle.
#pragma once

#include <QSize>
#include <cstdint>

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

// The largest size a picture is ever drawn at (the pane, in device pixels): a
// picture is kept no larger, and a JPEG decoded at a reduced scale. An empty
// size keeps pictures whole.
// ratio is the device pixels of a logical pixel: thumbnails are made at it.
void IMG_SetDisplaySize(int width, int height, int ratio = 1);
// After the display grew: reads a reduced picture again at the new size.
// 1 when it did, 0 when the kept picture serves, negative for no picture.
std::int16_t IMG_FitDisplay(std::int16_t hdib);
// The size a picture is kept at.
QSize IMG_KeptSize(std::int16_t hdib);

// Failure codes.
enum : std::int16_t {
    IMG_ERR_BAD_HANDLE = -1,
    IMG_ERR_NO_FILE = -2,
    IMG_ERR_FORMAT = -3,
    IMG_ERR_TOO_LARGE = -4,
    IMG_ERR_TABLE_FULL = -5,
};
