// Telling assistive technology what the pane shows: each box with its topic's
// title, the picture, the text pane, or Where Been's grid of cells; built from
// the pane's report, its default actions the presses a user's pointer makes.
#include <QFileInfo>

#include "pane/DrawPane.h"
#include "pane/Drive.h"
#include "toolkit/Charset.h"
#include "toolkit/zAccessible.h"
#include "toolkit/zTextPane.h"
#include "topics/MyTextPane.h"

namespace {

// Keys of the items: a box is keyed by its topic (a positive number).
constexpr int kPictureKey = -1;
constexpr int kCellKey = 100000;

// A title as a screen reader says it: "@" breaks a line in its box, nothing more.
QString Spoken(const std::string& title) {
    return ShownText(title.data(), static_cast<int>(title.size())).replace(QLatin1Char('@'), QLatin1Char(' ')).simplified();
}

QString FileName(const std::string& path) { return QFileInfo(QFile::decodeName(path.c_str())).fileName(); }

QRect Area(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

QString Topics(int n) {
    return n == 0 ? QStringLiteral("no topics") : n == 1 ? QStringLiteral("1 topic") : QStringLiteral("%1 topics").arg(n);
}

// Its level and how many topics it holds: a first-level box the second
// level, a second-level box its children.
QString BoxDescription(const PaneReport& r, const ShownBox& b) {
    int held = 0;
    for (const ShownTopic& t : r.topics) {
        if (b.level == 1 ? t.level == 2 : b.level == 2 && t.level == 3 && t.parent == b.topic) ++held;
    }
    if (b.level == 3) return QStringLiteral("Level 3");
    return QStringLiteral("Level %1, %2").arg(b.level).arg(Topics(held));
}

QString TopicTitle(const PaneReport& r, int id) {
    const ShownTopic* t = r.topic(id);
    return t != nullptr ? Spoken(t->title) : QString();
}

// The first rows of a text, up to a sentence's length, as one line.
QString TextStart(const zTextPane& text) {
    constexpr int kWords = 12;
    const QStringList words = text.text().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.mid(0, kWords).join(QLatin1Char(' '));
}

}  // namespace

void DrawPane::accessibleRefresh() { TellAssistiveTechnology(0, Report()); }

void DrawPane::TellAssistiveTechnology(unsigned changes, const PaneReport& r) {
    AccessibleTold = true;
    zAccessibleScene scene;
    scene.name = r.topics.empty() ? QStringLiteral("No guide open") : FileName(r.guide);
    scene.description = QStringLiteral("Topic guide");
    const QString selectedTitle = r.selected >= 0 ? TopicTitle(r, r.selected) : QString();

    if (r.view == PaneView::Normal) {
        for (std::size_t i = 0; i < r.boxes.size(); ++i) {
            const ShownBox& b = r.boxes[i];
            zAccessibleItem item;
            item.key = b.topic;
            item.role = QAccessible::Button;
            item.name = TopicTitle(r, b.topic);
            item.description = BoxDescription(r, b);
            item.rect = Area(b.left, b.top, b.right, b.bottom);
            item.focused = static_cast<int>(i) == r.highlighted;
            item.selectable = true;
            item.selected = r.textShown && r.selected == b.topic;
            // As a press on the box: wherever the box is by then.
            item.press = [this, topic = b.topic] {
                const PaneReport now = Report();
                const ShownBox* at = now.view == PaneView::Normal ? now.box(topic) : nullptr;
                if (at != nullptr) PressAt(*this, (at->left + at->right) / 2, (at->top + at->bottom) / 2);
            };
            scene.items.push_back(std::move(item));
        }
    }
    if (r.pictureShown && r.view != PaneView::WhereBeen) {
        zAccessibleItem picture;
        picture.key = kPictureKey;
        picture.role = QAccessible::Graphic;
        picture.name = !selectedTitle.isEmpty() ? selectedTitle : FileName(r.pictureName);
        picture.description = QStringLiteral("Picture %1").arg(FileName(r.pictureName));
        picture.rect = Area(r.pictureLeft, r.pictureTop, r.pictureRight, r.pictureBottom);
        // Expanded, the picture is all there is: the keys act on it (Escape, Normal Image Size).
        picture.focused = r.view == PaneView::Expanded;
        scene.items.push_back(std::move(picture));
    }
    if (r.view == PaneView::WhereBeen) {
        zAccessibleTable& grid = scene.table;
        grid.shown = true;
        grid.name = QStringLiteral("Where Been");
        grid.columns = kWhereColumns;
        grid.rows = kWhereRows;
        int right = 0, bottom = 0;
        for (std::size_t i = 0; i < r.cells.size(); ++i) {
            const ShownCell& c = r.cells[i];
            right = std::max<int>(right, c.right);
            bottom = std::max<int>(bottom, c.bottom);
            zAccessibleItem cell;
            cell.key = kCellKey + static_cast<int>(i);
            cell.role = QAccessible::Cell;
            cell.rect = Area(c.left, c.top, c.right + 1, c.bottom + 1);
            cell.focused = static_cast<int>(i) == r.whereFocus;
            if (c.filled) {
                cell.name = QStringLiteral("%1, %2").arg(Spoken(c.title), FileName(c.guide));
                cell.description = QStringLiteral("Picture %1").arg(FileName(c.picture));
                // As a press on the cell: back to its topic.
                cell.press = [this, index = static_cast<int>(i)] {
                    const PaneReport now = Report();
                    if (now.view != PaneView::WhereBeen || index >= static_cast<int>(now.cells.size())) return;
                    const ShownCell& at = now.cells[static_cast<std::size_t>(index)];
                    PressAt(*this, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
                };
            } else {
                cell.description = QStringLiteral("Empty");
            }
            grid.cells.push_back(std::move(cell));
        }
        grid.rect = Area(0, 0, right + 1, bottom + 1);
    }
    scene.text = r.view == PaneView::Normal && r.textShown ? WordPane : nullptr;
    scene.textName = selectedTitle;
    // A topic opened: said on its box, named by its title, with the start of
    // its text, as a reader hears a page that has loaded.
    QString announcement = TellingMidway ? QString() : Announcement;
    if (!TellingMidway && AnnounceTopic && r.textShown && !selectedTitle.isEmpty()) {
        announcement = QStringLiteral("Open: %1").arg(TextStart(*WordPane));
    }
    zAccessibleUpdate(this, std::move(scene), (changes & PaneReport::Topic) != 0 && r.textShown, announcement);
}
