#include "pane/Drive.h"

#include "pane/DrawPane.h"

namespace {
zPoint At(int x, int y) { return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)}; }
void PointAtBox(DrawPane& pane, const ShownBox& b) { PointAt(pane, (b.left + b.right) / 2, (b.top + b.bottom) / 2); }
}  // namespace

void PointAt(DrawPane& pane, int x, int y) {
    const zMouseMoveEvt ev(At(x, y));
    pane.mouseMove(&ev);
}

void PressAt(DrawPane& pane, int x, int y) {
    const zMouseClickEvt ev(At(x, y), Qt::LeftButton);
    pane.mouseButtonDown(&ev);
    pane.mouseButtonUp(&ev);
}

bool SelectTopic(DrawPane& pane, int topic) {
    PaneReport r = pane.Report();
    if (r.view == PaneView::Expanded) pane.MakeImageNormal(nullptr);
    if (r.view == PaneView::WhereBeen) pane.MainMenu(nullptr);
    r = pane.Report();
    if (!r.topics.empty() && r.boxes.empty()) {
        pane.draw(nullptr);
        r = pane.Report();
    }
    const ShownBox* box = r.box(topic);
    if (box == nullptr) {
        // A third-level topic: pointing at its parent's box opens its strip.
        const ShownTopic* t = r.topic(topic);
        const ShownBox* parent = t != nullptr ? r.box(t->parent) : nullptr;
        if (parent == nullptr) return false;
        PointAtBox(pane, *parent);
        r = pane.Report();
        box = r.box(topic);
    }
    if (box == nullptr) return false;
    const ShownBox b = *box;
    if (b.right - b.left < 2 || b.bottom - b.top < 2) {
        // No point lies strictly inside the box (in a pane under about 60
        // pixels wide the first level's boxes are a pixel wide): the press's
        // own work on it.
        return pane.PressBox(b.topic);
    }
    PointAtBox(pane, b);
    PressAt(pane, (b.left + b.right) / 2, (b.top + b.bottom) / 2);
    return true;
}
