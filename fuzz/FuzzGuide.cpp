// A guide's bytes through the whole reading path: the topic table, the box
// layout and drawing, and the text of every topic; beside it the guide format
// read from memory (as kvl and find read it), which must build the same table,
// and kvl's checks of the plain text.
#include <unistd.h>

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pane/DrawPane.h"
#include "toolkit/zApp.h"
#include "tools/kvl/Guide.h"
#include "topics/GuideFormat.h"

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
        x.pane->SkipNotice();  // nobody is there to answer it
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
    const int16 colourBefore = p.ColorOfParent;  // the pane keeps it from the input before
    p.ClearPane(w.path);

    // The table read from memory is the pane's, record for record.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const guide::TopicTable table(bytes, guide::LineReader::Bytes::Stored, colourBefore);
    if (table.NumTopics != p.NumTopics) __builtin_trap();
    for (int i = 1; i <= p.NumTopics; ++i) {
        const Topic& a = table.TopicArray[i];
        const Topic& b = p.TopicArray[i];
        if (a.TopicId != b.TopicId || a.TopicChild != b.TopicChild || a.TopicLevel != b.TopicLevel ||
            a.TopicParent != b.TopicParent || a.TopicColor != b.TopicColor ||
            std::strcmp(a.TopicFileName, b.TopicFileName) != 0 || std::strcmp(a.TopicTitle, b.TopicTitle) != 0) {
            __builtin_trap();
        }
    }
    // Find's texts from one pass are what the viewer's scan for each number reads.
    std::string plain(bytes);
    guide::ScrambleBytes(plain);
    const guide::TopicTexts texts(plain);
    for (const int n : texts.topics()) {
        guide::LineReader reader(plain);
        std::string scanned;
        guide::ScanTopicSections([&reader](char* buf, int m) { return reader.getline(buf, m); }, n,
                                 [&scanned](const std::string& heading, const std::string& paragraph) {
                                     scanned += heading + "\n" + paragraph;
                                 });
        if (scanned != texts.text(n)) __builtin_trap();
    }
    const std::string unpacked = UnpackBytes(std::string(bytes));
    const PlainGuide g = SplitGuide(unpacked);
    std::vector<int> dashes, falseMarkers;
    ScanSections(g, &dashes, &falseMarkers);
    ByteLayerErrors(g);
    TextWarnings(g);
    for (const auto& line : g.lines) ReadTopicLine(line);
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
