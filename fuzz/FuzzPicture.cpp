// A picture's bytes through decoding, drawing and thumbnails, decoded for a
// pane of the size the viewer usually has, as the viewer decodes it (a large
// picture is reduced as it is read, a JPEG in the DCT).
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imagelib/imagelib.h"

// Fontconfig keeps its font-fallback caches for the life of the process; the
// leak checker is told so here, so that a plain run reports only real leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_picture";
        static char* argv[] = {name, nullptr};
        auto* a = new QGuiApplication(argc, argv);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return a;
    }();
    (void)app;
    static PictureLibrary* library = [] {
        auto* l = new PictureLibrary;
        l->setDisplaySize(1280, 986);
        return l;
    }();
    // The legacy reader is told by content, Targa also by name: try both names.
    static const std::string base = "/tmp/fuzz-picture-" + std::to_string(::getpid());
    for (const char* ext : {".img", ".tga"}) {
        const std::string path = base + ext;
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        const std::int16_t h = library->IMG_DECOMPRESS_BITMAP(path.c_str());
        if (h < 0) continue;
        QImage target(64, 48, QImage::Format_RGB32);
        zDC dc;
        dc.painter.begin(&target);
        library->IMG_DISPLAY_BITMAP(h, &dc, 0, 0, 64, 48);
        const std::int16_t thumb = library->IMG_DIB_TO_DDB(h, 13, 17);
        library->IMG_DISPLAY_DDB(thumb, &dc, 3, 3);
        dc.painter.end();
        library->DeleteThumbnail(thumb);
        library->IMG_DELETE_BITMAP(h);
    }
    return 0;
}
