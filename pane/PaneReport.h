// What the pane shows, as it tells the program around it after each change:
// the guide, the boxes on screen, the highlighted and the selected topic, the
// view. The desktop layer and the accessible interfaces learn it from here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class zTextPane;

enum class PaneView { Normal, Expanded, WhereBeen };

// One topic of the open guide, as its table line gave it.
struct ShownTopic {
    std::int16_t id = 0;
    std::int16_t level = 0;
    std::int16_t parent = 0;
    std::int16_t color = 0;
    std::string title;    // as stored, trailing blanks dropped ("@" starts a new line in its box)
    std::string picture;  // the picture's name as stored
};

// A box on screen; a point strictly inside it hits it.
struct ShownBox {
    std::int16_t topic = 0;
    std::int16_t level = 0;  // 1, 2 or 3 (the open strip)
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    std::int16_t color = 0;
};

// A cell of the history grid (Where Been).
struct ShownCell {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;  // a point strictly inside hits it
    bool filled = false;
    std::string guide;    // the topic file the picture was shown from
    std::int16_t topic = 0;  // the topic whose text was shown with it
    std::string title;    // that topic's title, as stored
    std::string picture;  // the picture's name as the topic named it
};

struct PaneReport {
    // What changed since the last report.
    enum Change : unsigned {
        Guide = 1u << 0,      // another topic file read (its table, no text shown yet)
        Boxes = 1u << 1,      // the boxes were laid out again or a strip opened
        Highlight = 1u << 2,  // another box is highlighted
        Topic = 1u << 3,      // a topic's text is shown (again) in the text pane
        View = 1u << 4,       // normal view, expanded picture or Where Been
        Picture = 1u << 5,    // another picture is held (and the history may have grown)
        Painted = 1u << 6,    // the first paint is done, its notice answered
    };

    std::string guide;  // the topic file the pane reads
    std::vector<ShownTopic> topics;
    // The first-level boxes, then the second level (both top to bottom), then the open strip.
    std::vector<ShownBox> boxes;
    int highlighted = -1;  // index into boxes, or -1
    int selected = -1;     // topic whose text was shown last, or -1
    bool textShown = false;  // a topic's text is shown in the text pane
    PaneView view = PaneView::Normal;
    std::int16_t picture = -1;  // the picture library's handle of the held picture, or negative
    bool painted = false;       // the first paint is done
    std::string pictureName;    // the held picture's name as its topic named it
    // Where the held picture is drawn now; not shown when covered or painted over.
    bool pictureShown = false;
    std::int16_t pictureLeft = 0, pictureTop = 0, pictureRight = 0, pictureBottom = 0;
    // Where Been: its 35 cells row by row, and the cell the keys are on (an index, or -1).
    std::vector<ShownCell> cells;
    int whereFocus = -1;

    const ShownTopic* topic(int id) const {
        for (const ShownTopic& t : topics) {
            if (t.id == id) return &t;
        }
        return nullptr;
    }
    const ShownBox* box(int id) const {
        for (const ShownBox& b : boxes) {
            if (b.topic == id) return &b;
        }
        return nullptr;
    }
};

using PaneListener = std::function<void(unsigned changes, const PaneReport& report)>;
