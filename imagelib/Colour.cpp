// Colour management: pictures tagged with the colours they were made in are
// shown in sRGB, the colours of the screen as the viewer assumes it. The
// conversion is Qt's (QColorSpace): on the pane's sizes it measured several
// times faster than lcms2's 8-bit transforms. It runs on the picture as kept
// (after the reduced decode), so its cost follows the pane, not the file.
#include <QColorSpace>
#include <QPointF>
#include <cmath>

#include "imagelib/Decode.h"

namespace imagelib {
namespace {

bool Near(double a, double b, double within) { return std::abs(a - b) <= within; }

// cHRM values as sRGB's (within the rounding writers give them).
bool SrgbChromaticities(const ColourTag& t) {
    const double e = 0.0015;
    return Near(t.white[0], 0.3127, e) && Near(t.white[1], 0.3290, e) && Near(t.red[0], 0.64, e) &&
           Near(t.red[1], 0.33, e) && Near(t.green[0], 0.30, e) && Near(t.green[1], 0.60, e) &&
           Near(t.blue[0], 0.15, e) && Near(t.blue[1], 0.06, e);
}

bool PlausiblePoint(const double p[2]) { return p[0] > 0 && p[1] > 0 && p[0] < 1 && p[1] < 1 && p[0] + p[1] <= 1.0001; }

}  // namespace

QColorSpace TagSpace(const ColourTag& tag) {
    // A profile first, as the PNG format orders them; a profile that cannot
    // be read gives way to what else the file says.
    if (!tag.icc.isEmpty()) {
        const QColorSpace space = QColorSpace::fromIccProfile(tag.icc);
        if (space.isValid()) return space;
    }
    if (tag.srgb) return {};
    // gAMA alone or with cHRM. A gamma of 1/2.2 with sRGB's primaries is the
    // way many writers say sRGB: left alone, as browsers leave it.
    const double g = tag.gamma;
    if (!(g >= 0.01 && g <= 10)) return {};
    const bool chrm = tag.chromaticities && PlausiblePoint(tag.white) && PlausiblePoint(tag.red) &&
                      PlausiblePoint(tag.green) && PlausiblePoint(tag.blue);
    if (Near(g, 0.45455, 0.0001) && (!chrm || SrgbChromaticities(tag))) return {};
    const float display = static_cast<float>(1.0 / g);
    const bool linear = Near(display, 1.0, 1e-6);
    if (!chrm || SrgbChromaticities(tag)) {
        return linear ? QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Linear)
                      : QColorSpace(QColorSpace::Primaries::SRgb, display);
    }
    auto point = [](const double p[2]) { return QPointF(p[0], p[1]); };
    const QColorSpace space(point(tag.white), point(tag.red), point(tag.green), point(tag.blue),
                            linear ? QColorSpace::TransferFunction::Linear : QColorSpace::TransferFunction::Gamma,
                            linear ? 0.0f : display);
    return space.isValid() ? space : QColorSpace();
}

void ToSrgb(QImage& img, const QColorSpace& space) {
    if (img.isNull() || !space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return;
    img.setColorSpace(space);
    img.convertToColorSpace(QColorSpace::SRgb);
    // The pixels are sRGB now; the picture carries no space, as an untagged one.
    img.setColorSpace(QColorSpace());
}

}  // namespace imagelib
