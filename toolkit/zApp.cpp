#include "toolkit/zApp.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

void zApp::go() { QApplication::exec(); }

void zAppPrepareEnvironment() {
    for (const char* v : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI",
                          "QT_ENABLE_HIGHDPI_SCALING"}) {
        unsetenv(v);
    }
}

void zAppBeforeStart() {
    // The viewer's geometry is counted in logical pixels and drawn at the
    // screen's resolution; a fractional scale is rounded to a whole one, so
    // that every logical pixel is N by N device pixels and no line falls
    // between them.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    // A factor given by hand is rounded the same way.
    if (const char* factor = std::getenv("QT_SCALE_FACTOR")) {
        const double f = std::atof(factor);
        if (f > 0) setenv("QT_SCALE_FACTOR", std::to_string(std::max(1L, std::lround(f))).c_str(), 1);
    }
}
