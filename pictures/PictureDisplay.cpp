// The picture area: loading a topic's picture and drawing it there.
#include "imagelib/imagelib.h"
#include "pane/DrawPane.h"
#include "pictures/PictureName.h"
#include "toolkit/Fonts.h"
#include "toolkit/zInput.h"
#include "view/Numbers.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
// The picture's tones as decoded, not bent.
constexpr std::int16_t kGammaAsDecoded = 100;
}  // namespace

void DrawPane::GetImageArea() {
    zRect OurR;
    canvas()->getVisible(OurR);
    GuideView::GetImageArea(OurR);
}

void DrawPane::ShowPicture(const zString& name) {
    CurImageName = name;
    GetImageArea();
    DisplayImage(Trunc16(PictX), Trunc16(PictY), Trunc16(PictW), Trunc16(PictH));
}

void DrawPane::DisplayImage(int16 x, int16 y, int16 w, int16 h) {
    Telling told(this);
    setCursor(zCursor(IDC_WAIT));
    DC = canvas()->hDC();
    if (hdib != -1) Pictures.IMG_DELETE_BITMAP(hdib);
    hdib = Pictures.IMG_DECOMPRESS_BITMAP(ResolvePictureName(PaneFileName, CurImageName).c_str());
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
    Pictures.IMG_BITMAP_PALETTE(hdib, DC);
    Pictures.IMG_SET_GAMMA(hdib, kGammaAsDecoded);
    Pictures.IMG_DISPLAY_BITMAP(hdib, DC, x, y, w, h);
    PictureOnScreen = DC != nullptr;
    PictureOnScreenAt = zRect{x, y, static_cast<int16>(x + w), static_cast<int16>(y + h)};
}

void DrawPane::ClearMessages() { zDropPendingInput(widget()); }

// ---- Beside the operations above: the picture's size, and preparing it -----

int DrawPane::DeviceRatio() const {
    const QWidget* w = const_cast<DrawPane*>(this)->widget();
    return w != nullptr ? std::max(1, static_cast<int>(std::lround(w->devicePixelRatioF()))) : 1;
}

void DrawPane::KeepPicturesForArea(int width, int height) {
    // The picture area as GetImageArea computes it for a client area of that size.
    const AreaRect area = PictureAreaOf(zRect{0, 0, static_cast<int16>(width), static_cast<int16>(height)});
    const int n = DeviceRatio();
    const int w = std::max(1, static_cast<int>(area.w)), h = std::max(1, static_cast<int>(area.h));
    Pictures.setDisplaySize(w * n, h * n, n);
}

void DrawPane::EnlargeHeldPicture(const zRect& r) {
    if (hdib < 0) return;
    const int n = DeviceRatio();
    setCursor(zCursor(IDC_WAIT));
    Pictures.enlarge(hdib, r.width() * n, r.height() * n);
    setCursor(OrigCursor);
}

void DrawPane::RestedOn(const char* OurFileName) {
    const std::string name = OurFileName != nullptr ? OurFileName : "";
    if (RestTimer != nullptr && RestTimer->isActive() && name == RestName) return;
    // Another box: what was asked for the one before and is not done is dropped.
    Pictures.cancelPrepare();
    RestName = name;
    if (name.empty() || widget() == nullptr) return;
    if (RestTimer == nullptr) {
        RestTimer = new QTimer(widget());
        RestTimer->setSingleShot(true);
        QObject::connect(RestTimer, &QTimer::timeout, widget(), [this] { PrepareRestedPicture(); });
    }
    RestTimer->start(kRestMs);
}

void DrawPane::PrepareRestedPicture() {
    // Only where a press would show the picture in the picture area.
    if (FirstPaint != 0 || SpecialImage != 0 || WhereImage != 0 || LeftButtonDown != 0 || RestName.empty()) return;
    if (QApplication::activeModalWidget() != nullptr) return;
    Pictures.prepare(ResolvePictureName(PaneFileName, RestName).c_str());
    // The first press would pay for what nothing before it used: the text
    // pane's fixed font loaded, measured and its glyphs rendered. Done once,
    // here, while the pointer rests (the decoder warms on the other thread).
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        const QFont font = SystemFixedFont();
        TextMeasure::of(font);
        QImage scratch(256, 32, QImage::Format_RGB32);
        QPainter painter(&scratch);
        painter.setFont(font);
        painter.drawText(0, 20, QStringLiteral("Warm the glyphs: 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    }
}

void DrawPane::StopResting() {
    if (RestTimer != nullptr) RestTimer->stop();
    RestName.clear();
}
