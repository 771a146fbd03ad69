// Geometry of the box column: three strips and the boxes stacked in them.
#include "view/GuideView.h"
#include "view/Numbers.h"

// Turns the topic table into the rectangles that the pane draws and tests the pointer against.
// InitTrang must run first, since it sets the strip edges; AddBoxesTop then places the level-1 and
// level-2 topics. AddBoxesLevel3 places the children of CurrentIdInLevel2, so that field has to be
// set before each call. Both box tables count from 1.
void GuideView::InitTrang(int16 X, int16 Y, int16 H, int16 W) {
    TrangYt = Y;
    // By their use here, W is the y of the bottom edge and H is the width.
    TrangYb = W;
    TrangXl = X;
    TrangXr = static_cast<int16>(X + H);
    TopXIncrement = Trunc16((TrangXr - TrangXl) / 10.0f);
    // A width of 400 from x = 0 gives strips of 40, 180 and 180, so level 2 runs from 40 to 220.
    XIncrement = Trunc16(((TrangXr - TrangXl) - static_cast<float>(TopXIncrement)) / 2.0f);
    Level2Xl = Trunc16(TrangXl + static_cast<float>(TopXIncrement));
    Level2Xr = Trunc16(TrangXl + static_cast<float>(TopXIncrement) + static_cast<float>(XIncrement));
    // SaveYb at 0 means that there is no old box for the pointer methods to repaint.
    SaveYt = 0;
    SaveYb = 0;
    SaveXl = 0;
    SaveXr = 0;
    HighlightShown = false;
}

static Box MakeBox(float xl, float xr, float yt, float yb, const Topic& t) {
    return Box{Trunc16(xl), Trunc16(xr), Trunc16(yt), Trunc16(yb),
               t.TopicId, t.TopicColor, t.TopicFileName, t.TopicTitle};
}

void GuideView::AddBoxesTop() {
    NumBoxesTop = 0;
    GetNumberOfBoxesInLevel2();
    const float BoxSizeY = (TrangYb - TrangYt) / static_cast<float>(NumberOfBoxesInLevel2);
    float CurrentY = TrangYt;
    for (int i = 1; i <= NumTopics; ++i) {
        const Topic& t = TopicArray[i];
        if (t.TopicLevel == 1) {
            BoxXl = TrangXl;
            BoxXr = TrangXl + static_cast<float>(TopXIncrement);
            BoxYt = TrangYt;
            BoxYb = TrangYb;
        } else if (t.TopicLevel == 2) {
            BoxXl = Level2Xl;
            BoxXr = Level2Xr;
            BoxYt = CurrentY;
            // The sum stays a float: 4 boxes in 90 pixels step by 22.5 and end at 90, where whole
            // heights would drift.
            CurrentY = CurrentY + BoxSizeY;
            BoxYb = CurrentY;
        } else {
            continue;
        }
        NumBoxesTop = static_cast<int16>(NumBoxesTop + 1);
        BoxesTop[NumBoxesTop] = MakeBox(BoxXl, BoxXr, BoxYt, BoxYb, t);
    }
}

void GuideView::AddBoxesLevel3() {
    float CurrentY = TrangYt;
    NumBoxesLevel3 = 0;
    for (int i = 1; i <= NumTopics; ++i) {
        const Topic& t = TopicArray[i];
        if (t.TopicParent != CurrentIdInLevel2) continue;
        // Sets the divisor below. It is called only once a child is found, so a topic without
        // children gives an empty table and no division.
        GetNumberOfBrothers(CurrentIdInLevel2);
        const float BoxSizeY = (TrangYb - TrangYt) / static_cast<float>(NumberOfBrothers);
        BoxXl = Level2Xr;
        BoxXr = TrangXr;
        BoxYt = CurrentY;
        CurrentY = CurrentY + BoxSizeY;
        BoxYb = CurrentY;
        NumBoxesLevel3 = static_cast<int16>(NumBoxesLevel3 + 1);
        BoxesLevel3[NumBoxesLevel3] = MakeBox(BoxXl, BoxXr, BoxYt, BoxYb, t);
    }
}
