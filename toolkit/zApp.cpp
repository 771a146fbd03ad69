#include "toolkit/zApp.h"

#include <QApplication>
#include <cstdlib>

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
}

int zAppRun(int argc, char** argv) {
    zAppBeforeStart();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korval"));
    zApp app;
    app.main();
    return 0;
}
