// The two fonts the viewer draws with, chosen by family and pixel size so that
// text measures the same on every machine that has the DejaVu fonts.
#pragma once

#include <QFont>
#include <cstddef>

// Proportional face of box titles; a line of it fits in 15 pixels.
QFont SystemFont();
// Fixed-pitch face of the text pane, at the text pane's size.
QFont SystemFixedFont();

// The text pane's size in pixels: 12 unless the reader made the text larger
// or smaller. The wrap measures in it and the text pane draws in it.
inline constexpr int kDefaultTextPixels = 12;
int TextPanePixels();
// Clamped to the sizes offered (TextPaneSizes).
void SetTextPanePixels(int pixels);
// The sizes the text pane steps through, smallest first; the default among them.
const int* TextPaneSizes(int* count);

// How text measures in a font, for every drawing and layout of it: each byte
// is one character of its own advance (no kerning, no shaping; a control
// byte one blank), so a row is the sum of its bytes' advances.
class TextMeasure {
public:
    // The measure of a font, made once per font and kept.
    static const TextMeasure& of(const QFont& font);

    double advance(unsigned char byte) const { return advance_[byte]; }
    // The width of n bytes, rounded to whole pixels.
    int width(const char* bytes, std::size_t n) const;
    // The width of one cell of a fixed-pitch row.
    int cell() const { return cell_; }
    int height() const { return height_; }
    int ascent() const { return ascent_; }

private:
    explicit TextMeasure(const QFont& font);
    double advance_[256];
    int cell_;
    int height_;
    int ascent_;
};
