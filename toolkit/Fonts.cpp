#include "toolkit/Fonts.h"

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

QFont SystemFixedFont() {
    static const QFont f = [] {
        QFont m = Pinned("DejaVu Sans Mono", 12);
        m.setStyleHint(QFont::Monospace);
        m.setFixedPitch(true);
        return m;
    }();
    return f;
}
