// Writes the viewer's icon for the desktop: hicolor PNGs and a scalable SVG.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/AppIcon.h"
#include "toolkit/RuntimeDir.h"

// Takes one output folder and fills it with the icon as square PNGs from 16 to 256 pixels and one
// SVG, returning 1 as soon as a PNG cannot be saved.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korval_icons OUTDIR\n");
        return 2;
    }
    // Set before QGuiApplication is built, because that is when Qt chooses its platform plugin;
    // this way the tool runs without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EnsureRuntimeDir();
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        QDir().mkpath(dir);
        if (!AppIconImage(size).save(dir + QStringLiteral("/korval.png"), "PNG")) return 1;
    }
    QDir().mkpath(out + QStringLiteral("/hicolor/scalable/apps"));
    std::ofstream svg((out + QStringLiteral("/hicolor/scalable/apps/korval.svg")).toStdString());
    svg << AppIconSvg();
    return svg ? 0 : 1;
}
