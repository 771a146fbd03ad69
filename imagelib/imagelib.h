// The picture library's failure codes. Its calls are the IMG_* members of a
// PictureLibrary (PictureLibrary.h), each library an object of its own.
#pragma once

#include <cstdint>

#include "imagelib/PictureLibrary.h"

// Failure codes.
enum : std::int16_t {
    IMG_ERR_BAD_HANDLE = -1,
    IMG_ERR_NO_FILE = -2,
    IMG_ERR_FORMAT = -3,
    IMG_ERR_TOO_LARGE = -4,
    IMG_ERR_TABLE_FULL = -5,
};
