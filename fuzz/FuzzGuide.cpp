// A guide's bytes through the whole reading path: the topic table, the box
// layout and drawing, and the text of every topic.
#include <unistd.h>

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pane/DrawPane.h"
#include "toolkit/zApp.h"

namespace {

struct World {
    QApplication* app;
    zAppFrame* frame;
    DrawPane* pane;
    std::string path;
};

World& Get() {
    static World w = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        zAppPrepareEnvironment();
        static int argc = 1;
        static char name[] = "fuzz_guide";
        static char* argv[] = {name, nullptr};
        World x{};
        x.app = new QApplication(argc, argv);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        x.frame = new zAppFrame(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "fuzz");
        x.frame->widget()->resize(640, 480);
        x.pane = new DrawPane(x.frame, new zSizeWithParent, 0);
        x.pane->FirstPaint = 0;  // no notice: nobody is there to answer it
        x.path = "/tmp/fuzz-guide-" + std::to_string(::getpid()) + ".kvl";
        return x;
    }();
    return w;
}

}  // namespace

// Fontconfig keeps its font-fallback caches for the life of the process; the
// leak checker is told so here, so that a plain run reports only real leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = Get();
    if (std::FILE* f = std::fopen(w.path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    DrawPane& p = *w.pane;
    p.ClearPane(w.path);
    p.draw(nullptr);
    for (int i = 1; i <= p.NumTopics; ++i) {
        const int16 id = p.TopicArray[i].TopicId;
        p.CurrentIdInLevel2 = id;
        p.AddBoxesLevel3();
        p.canvas()->lock();
        p.DrawBoxesLevel3();
        p.FillTextBuffer(id);
        p.canvas()->unlock();
    }
    return 0;
}
