#include "toolkit/zApp.h"

#include <QApplication>
#include <cstdlib>

void zApp::go() { QApplication::exec(); }

void zAppPrepareEnvironment() {
    // Geometry is in device pixels: a scale factor would double every pixel.
    for (const char* v : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI",
                          "QT_ENABLE_HIGHDPI_SCALING"}) {
        unsetenv(v);
    }
}

int zAppRun(int argc, char** argv) {
    zAppPrepareEnvironment();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korval"));
    zApp app;
    app.main();
    return 0;
}
