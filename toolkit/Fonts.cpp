/*
 * Builds the pixel-sized fonts the viewer draws with and measures text in them from a table of 256
 * advances. The text pane's size is one shared variable: the setter changes it, and the next
 * request for the fixed font builds or reuses a font of that size. A font then serves as the key
 * to its measure, which is made on first request and kept.
 */
#include "toolkit/Fonts.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "toolkit/Charset.h"

static QFont Pinned(const char* family, int pixels) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setStyleHint(QFont::AnyStyle, QFont::PreferDefault);
    f.setKerning(false);
    // Full hinting gives whole-pixel advances: a fixed-pitch row is exactly
    // columns times the cell width, as on a character grid.
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

QFont SystemFont() {
    static const QFont f = Pinned("DejaVu Sans", 11);
    return f;
}

namespace {
constexpr int kTextSizes[] = {8, 9, 10, 12, 14, 16, 18, 20, 24, 28, 32, 40, 48};
int textPixels = kDefaultTextPixels;

QFont FixedFont(int pixels) {
    QFont m = Pinned("DejaVu Sans Mono", pixels);
    m.setStyleHint(QFont::Monospace);
    m.setFixedPitch(true);
    return m;
}
}  // namespace

QFont SystemFixedFont() {
    static const QFont standard = FixedFont(kDefaultTextPixels);
    if (textPixels == kDefaultTextPixels) return standard;
    static QFont other;
    if (other.pixelSize() != textPixels) other = FixedFont(textPixels);
    return other;
}

int TextPanePixels() { return textPixels; }

void SetTextPanePixels(int pixels) {
    // The ends of the table are the bounds, so it must stay in ascending order. A size between two
    // entries is kept: 13 stays 13, while 60 becomes 48.
    textPixels = std::clamp(pixels, kTextSizes[0], kTextSizes[std::size(kTextSizes) - 1]);
}

const int* TextPaneSizes(int* count) {
    *count = static_cast<int>(std::size(kTextSizes));
    return kTextSizes;
}

// Each measure sits in its own heap block, so a reference handed out earlier still holds when the
// vector grows.
const TextMeasure& TextMeasure::of(const QFont& font) {
    // A handful of fonts in a run: the system fonts and the text pane's sizes.
    static std::vector<std::pair<QFont, std::unique_ptr<TextMeasure>>> made;
    for (const auto& [f, m] : made) {
        if (f == font) return *m;
    }
    made.emplace_back(font, std::unique_ptr<TextMeasure>(new TextMeasure(font)));
    return *made.back().second;
}

TextMeasure::TextMeasure(const QFont& font) {
    static constexpr std::array<char, 256> kAllBytes = [] {
        std::array<char, 256> a{};
        for (int i = 0; i < 256; ++i) a[static_cast<std::size_t>(i)] = static_cast<char>(i);
        return a;
    }();
    const QFontMetricsF fm(font);
    const QString all = ShownText(kAllBytes.data(), 256);
    // ShownText gives one character per byte, so position b in the string is byte b.
    for (int b = 0; b < 256; ++b) advance_[b] = fm.horizontalAdvance(all.at(b));
    const QFontMetrics whole(font);
    cell_ = std::max(1, static_cast<int>(std::lround(advance_[static_cast<unsigned char>('M')])));
    height_ = whole.height();
    ascent_ = whole.ascent();
}

int TextMeasure::width(const char* bytes, std::size_t n) const {
    double w = 0;
    for (std::size_t i = 0; i < n; ++i) w += advance_[static_cast<unsigned char>(bytes[i])];
    // Rounded once, after the sum: three advances of 6.4 give 19.2 and so 19, where rounding each
    // would give 18.
    return static_cast<int>(std::lround(w));
}
