// The history cells: where the 7 by 5 cells stand, and what each one holds.
#include "view/GuideView.h"
#include "view/Numbers.h"

void GuideView::InitWhereArray() {
    PlaceWhereCells();
    for (int i = 1; i <= kWhereCells; ++i) {
        WhereBox& cell = WhereArray[i];
        cell.WhereName.clear();
        cell.WhereFileName.clear();
        cell.WhereImageName.clear();
    }
}

// Cells are numbered from 1, row by row: h = 1, w = 1 gives cell 9. The fractional width is
// multiplied before it is converted, so rounding doesn't add up across a row.
void GuideView::PlaceWhereCells() {
    WhereBoxWidth = ScreenWidth / static_cast<float>(kWhereColumns);
    WhereBoxHeight = ScreenHeight / static_cast<float>(kWhereRows);
    int i = 0;
    for (int h = 0; h < kWhereRows; ++h) {
        for (int w = 0; w < kWhereColumns; ++w) {
            ++i;
            WhereArray[i].WhereX = Trunc16(static_cast<float>(w) * WhereBoxWidth);
            WhereArray[i].WhereY = Trunc16(static_cast<float>(h) * WhereBoxHeight);
        }
    }
}

// Returns the thumbnail handle pushed out of cell 1 when the grid is full, otherwise -1; no cell
// refers to that handle afterwards.
GuideView::int16 GuideView::RecordWhere(int16 hddb, zString Name) {
    int16 dropped = -1;
    if (NumWhere < MaxWhere) {
        NumWhere = static_cast<int16>(NumWhere + 1);
    } else {
        dropped = WhereArray[1].WhereHddb;
        // Runs upwards so that each cell is copied down before it is overwritten. WhereX and
        // WhereY are left out because they belong to the grid position, not the picture.
        for (int i = 2; i <= MaxWhere; ++i) {
            WhereBox& to = WhereArray[i - 1];
            WhereBox& from = WhereArray[i];
            to.WhereHddb = from.WhereHddb;
            to.WhereName = std::move(from.WhereName);
            to.WhereFileName = std::move(from.WhereFileName);
            to.WhereImageName = std::move(from.WhereImageName);
            to.WhereTextId = from.WhereTextId;
            to.WhereTitle = std::move(from.WhereTitle);
        }
    }
    WhereBox& cell = WhereArray[NumWhere];
    cell.WhereHddb = hddb;
    cell.WhereName = std::move(Name);
    cell.WhereFileName = PaneFileName;
    cell.WhereImageName = CurImageName;
    cell.WhereTextId = LastTextId;
    // Stays empty when no topic has the id LastTextId.
    cell.WhereTitle.clear();
    for (int t = 1; t <= NumTopics; ++t) {
        if (TopicArray[t].TopicId != LastTextId) continue;
        // TitlesAsRead counts from 0 and TopicArray from 1, so topic 3 takes title 2; topics
        // beyond its end fall back to TopicTitle.
        if (static_cast<std::size_t>(t) <= TitlesAsRead.size()) {
            cell.WhereTitle = TitlesAsRead[static_cast<std::size_t>(t) - 1];
        } else if (TopicArray[t].TopicTitle != nullptr) {
            cell.WhereTitle = TopicArray[t].TopicTitle;
        }
    }
    return dropped;
}
