// A guide's bytes through the whole reading path of a guide view with no
// window: the topic table read from the file, the screen regions and the box
// layout with every third strip, the history cells, and the text of every
// topic wrapped as the text pane wraps it; beside it the guide format read
// from memory (as kvl and find read it), which must build the same table, and
// kvl's checks of the plain text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kvl/Guide.h"
#include "topics/GuideFormat.h"
#include "view/GuideView.h"

namespace {

struct World {
    GuideView* view;
    std::string path;
};

World& Get() {
    static World w = [] {
        World x{};
        x.view = new GuideView;
        x.path = "/tmp/fuzz-guide-" + std::to_string(::getpid()) + ".kvl";
        return x;
    }();
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = Get();
    if (std::FILE* f = std::fopen(w.path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    GuideView& p = *w.view;
    const std::int16_t colourBefore = p.ColorOfParent;  // the view keeps it from the input before
    p.ReadGuide(w.path);

    // The table read from memory is the view's, record for record.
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
    p.SetRegions(zRect{0, 0, 640, 480});
    p.LayOutBoxes();
    p.InitWhereArray();
    // Each topic's strip, and its text wrapped as the text pane wraps it
    // (every byte one cell of 7 pixels, as in the pane's fixed font).
    const float limit = p.TextW - 30.0f;
    auto fits = [limit](const std::string&, std::size_t from, std::size_t to) {
        return static_cast<float>((to - from) * 7) < limit;
    };
    for (int i = 1; i <= p.NumTopics; ++i) {
        const std::int16_t id = p.TopicArray[i].TopicId;
        p.CurrentIdInLevel2 = id;
        p.AddBoxesLevel3();
        std::size_t rows = 0;
        p.ScanTopicText(id, [&](const std::string& heading, std::string paragraph) {
            rows += guide::ShownHeading(heading.c_str()).size() > 0 ? 1 : 0;
            guide::WrapParagraph(std::move(paragraph), fits, [&rows](const std::string&, bool) { ++rows; });
        });
        (void)rows;
    }
    return 0;
}
