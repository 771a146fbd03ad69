// The picture area: loading a topic's picture and drawing it there.
#include "imagelib/imagelib.h"
#include "pane/DrawPane.h"
#include "pictures/PictureName.h"
#include "toolkit/zInput.h"

namespace {
// The picture's tones as decoded, not bent.
constexpr std::int16_t kGammaAsDecoded = 100;
}  // namespace

void DrawPane::GetImageArea() {
    zRect OurR;
    canvas()->getVisible(OurR);
    const int16 Width = static_cast<int16>(OurR.right - OurR.left);
    const int16 Height = static_cast<int16>(OurR.bottom - OurR.top);
    PictX = static_cast<float>(OurR.left + Width / 3);
    PictY = OurR.top;
    PictW = static_cast<float>((Width / 3) * 2 - 10);
    PictH = static_cast<float>((Height / 3) * 2);
}

void DrawPane::DisplayImage(int16 x, int16 y, int16 w, int16 h) {
    Telling told(this);
    setCursor(zCursor(IDC_WAIT));
    DC = canvas()->hDC();
    if (hdib != -1) IMG_DELETE_BITMAP(hdib);
    hdib = IMG_DECOMPRESS_BITMAP(ResolvePictureName(PaneFileName, CurImageName).c_str());
    PictureOnScreen = false;
    Tell(PaneReport::Picture);
    if (hdib >= 0) {
        DrawHeldPicture(x, y, w, h);
        if (CurImageName != LastImageName) {
            AddWhere(hdib, CurImageName);
            LastImageName = CurImageName;
        }
    }
    setCursor(OrigCursor);
    ClearMessages();
}

void DrawPane::DisplayImageFast(int16 x, int16 y, int16 w, int16 h) {
    setCursor(zCursor(IDC_WAIT));
    DrawHeldPicture(x, y, w, h);
    setCursor(OrigCursor);
    ClearMessages();
}

void DrawPane::DrawHeldPicture(int16 x, int16 y, int16 w, int16 h) {
    DC = canvas()->hDC();
    if (hdib < 0) return;
    IMG_BITMAP_PALETTE(hdib, DC);
    IMG_SET_GAMMA(hdib, kGammaAsDecoded);
    IMG_DISPLAY_BITMAP(hdib, DC, x, y, w, h);
    PictureOnScreen = DC != nullptr;
    PictureOnScreenAt = zRect{x, y, static_cast<int16>(x + w), static_cast<int16>(y + h)};
}

void DrawPane::ClearMessages() { zDropPendingInput(widget()); }
