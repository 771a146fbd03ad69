#pragma once

#include <cstdint>

#include "toolkit/zTypes.h"

// The history grid: 7 cells across, 5 down.
inline constexpr int kWhereColumns = 7;
inline constexpr int kWhereRows = 5;
inline constexpr int kWhereCells = kWhereColumns * kWhereRows;

// One cell of the history grid.
struct WhereBox {
    zString WhereName;          // picture name handed to AddWhere
    std::int16_t WhereHddb = 0;  // thumbnail (device bitmap); owned by the pane
    std::int16_t WhereX = 0;     // cell's left edge
    std::int16_t WhereY = 0;     // cell's top edge
    zString WhereFileName;      // topic file open when the picture was shown
    zString WhereImageName;     // the picture's file name
    std::int16_t WhereTextId = 0;  // topic whose text was shown with it
    zString WhereTitle;         // that topic's title, to tell what the cell holds
};
