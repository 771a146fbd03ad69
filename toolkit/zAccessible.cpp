#include "toolkit/zAccessible.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "toolkit/zTextPane.h"
#include "toolkit/zWindow.h"

namespace {

// A pane's description and the interfaces made for its items.
struct PaneAccess {
    zPane* pane = nullptr;
    QPointer<QWidget> widget;
    zAccessibleScene scene;
    bool described = false;
    std::map<int, QAccessible::Id> ids;  // item key -> registered interface
    QPointer<QWidget> inserted;          // the text pane whose text was last sent as inserted
};

// Never destroyed: a pane that lives to the end of the process (a tool's or a
// fuzz target's) still reaches its entry then.
std::unordered_map<const QObject*, PaneAccess*>& Panes() {
    static auto* panes = new std::unordered_map<const QObject*, PaneAccess*>;
    return *panes;
}

std::unordered_map<const QObject*, zTextPane*>& TextPanes() {
    static auto* texts = new std::unordered_map<const QObject*, zTextPane*>;
    return *texts;
}

PaneAccess* AccessOf(const QObject* widget) {
    const auto it = Panes().find(widget);
    return it != Panes().end() ? it->second : nullptr;
}

// The pane's description, made first when assistive technology asks before the pane told it anything.
const zAccessibleScene* SceneOf(PaneAccess* a) {
    if (a == nullptr) return nullptr;
    if (!a->described) a->pane->accessibleRefresh();
    return &a->scene;
}

QRect OnScreen(const PaneAccess* a, const QRect& r) {
    if (a == nullptr || a->widget == nullptr) return {};
    return QRect(a->widget->mapToGlobal(r.topLeft()), r.size());
}

const zAccessibleItem* Find(const zAccessibleScene& s, int key, bool* cell = nullptr) {
    for (const zAccessibleItem& i : s.items) {
        if (i.key == key) return &i;
    }
    if (s.table.shown) {
        for (const zAccessibleItem& c : s.table.cells) {
            if (c.key == key) {
                if (cell != nullptr) *cell = true;
                return &c;
            }
        }
    }
    return nullptr;
}

const zAccessibleItem* Focused(const zAccessibleScene& s) {
    for (const zAccessibleItem& i : s.items) {
        if (i.focused) return &i;
    }
    if (s.table.shown) {
        for (const zAccessibleItem& c : s.table.cells) {
            if (c.focused) return &c;
        }
    }
    return nullptr;
}

QAccessibleInterface* ItemInterface(PaneAccess* a, int key);
QAccessibleInterface* TableInterface(PaneAccess* a);

// While the keys read the pane's text, the text is the one focused object:
// the box the pane highlights is not.
bool TextHasKeys(const PaneAccess* a) {
    const QWidget* text = a->scene.text != nullptr ? a->scene.text->widget() : nullptr;
    return text != nullptr && text->hasFocus();
}

// What an operation said: the object the keys act on leads its description
// with it, from the focus event that announces it until the keys move on or
// something else is said. (Qt's bridge sends a changed name or description
// without its text, so screen readers cannot speak those: an announcement is
// a focus event, on the object as a new one where it had the focus already.)
struct Saying {
    const PaneAccess* pane = nullptr;
    int key = 0;                // an item of the pane,
    QPointer<QObject> widget;   // or the pane or its text
    QString words;
};
Saying& Said() {
    static Saying said;
    return said;
}
QString Leading(const QString& words, const QString& description) {
    return description.isEmpty() ? words : words + QStringLiteral(". ") + description;
}

QAccessible::State ItemState(const PaneAccess* a, const zAccessibleItem& i) {
    QAccessible::State s;
    const bool focused = i.focused && !TextHasKeys(a);
    s.focusable = i.press != nullptr || i.focused;
    s.focused = focused;
    s.active = focused;
    s.selectable = i.selectable;
    s.selected = i.selected;
    s.invisible = a->widget == nullptr || !a->widget->isVisible();
    return s;
}

// A thing the pane drew: a box, the picture, a cell of the grid.
class ItemAccessible : public QAccessibleInterface,
                       public QAccessibleActionInterface,
                       public QAccessibleTableCellInterface {
public:
    ItemAccessible(PaneAccess* a, int key) : a_(a), key_(key) {}

    const zAccessibleItem* item(bool* cell = nullptr) const { return Find(a_->scene, key_, cell); }
    bool isCell() const {
        bool cell = false;
        item(&cell);
        return cell;
    }

    bool isValid() const override { return a_->widget != nullptr && item() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return a_->widget != nullptr ? a_->widget->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        if (isCell()) return TableInterface(a_);
        return a_->widget != nullptr ? QAccessible::queryAccessibleInterface(a_->widget) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const zAccessibleItem* i = item();
        if (i == nullptr) return {};
        if (t == QAccessible::Name) return i->name;
        if (t == QAccessible::Description) {
            const Saying& said = Said();
            return said.pane == a_ && said.widget == nullptr && said.key == key_ ? Leading(said.words, i->description) : i->description;
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const zAccessibleItem* i = item();
        return i != nullptr ? OnScreen(a_, i->rect) : QRect();
    }
    QAccessible::Role role() const override {
        const zAccessibleItem* i = item();
        return i != nullptr ? i->role : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        const zAccessibleItem* i = item();
        if (i == nullptr) {
            QAccessible::State s;
            s.invalid = true;
            return s;
        }
        return ItemState(a_, *i);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        if (t == QAccessible::TableCellInterface && isCell()) return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // The default action runs from the event loop: it may change what the
    // pane shows, this very item included.
    QStringList actionNames() const override {
        const zAccessibleItem* i = item();
        return i != nullptr && i->press ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        const zAccessibleItem* i = item();
        if (i == nullptr || !i->press || name != pressAction() || a_->widget == nullptr) return;
        QTimer::singleShot(0, a_->widget, i->press);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    bool isSelected() const override {
        const zAccessibleItem* i = item();
        return i != nullptr && i->selected;
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return place() % std::max(1, a_->scene.table.columns); }
    int rowIndex() const override { return place() / std::max(1, a_->scene.table.columns); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return TableInterface(a_); }

private:
    int place() const {
        const auto& cells = a_->scene.table.cells;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            if (cells[k].key == key_) return static_cast<int>(k);
        }
        return 0;
    }
    PaneAccess* a_;
    int key_;
};

// The grid covering the pane, its cells row by row.
class TableAccessible : public QAccessibleInterface, public QAccessibleTableInterface {
public:
    explicit TableAccessible(PaneAccess* a) : a_(a) {}
    const zAccessibleTable& t() const { return a_->scene.table; }

    bool isValid() const override { return a_->widget != nullptr && t().shown; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return a_->widget != nullptr ? a_->widget->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (const zAccessibleItem& c : t().cells) {
            if (OnScreen(a_, c.rect).contains(x, y)) return ItemInterface(a_, c.key);
        }
        return nullptr;
    }
    QAccessibleInterface* parent() const override {
        return a_->widget != nullptr ? QAccessible::queryAccessibleInterface(a_->widget) : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        return ItemInterface(a_, t().cells[static_cast<std::size_t>(index)].key);
    }
    int childCount() const override { return t().shown ? static_cast<int>(t().cells.size()) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int k = 0; k < childCount(); ++k) {
            if (this->child(k) == child) return k;
        }
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        for (const zAccessibleItem& c : t().cells) {
            if (c.focused) return ItemInterface(a_, c.key);
        }
        return nullptr;
    }
    QString text(QAccessible::Text what) const override {
        if (what == QAccessible::Name) return t().name;
        if (what == QAccessible::Description) {
            return QStringLiteral("%1 columns, %2 rows").arg(t().columns).arg(t().rows);
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return OnScreen(a_, t().rect); }
    QAccessible::Role role() const override { return QAccessible::Table; }
    // Focused while the keys are in the pane and on none of its cells.
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.readOnly = true;
        s.focused = a_->widget != nullptr && a_->widget->hasFocus() && Focused(a_->scene) == nullptr;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= t().rows || column >= t().columns) return nullptr;
        return child(row * t().columns + column);
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return t().columns; }
    int rowCount() const override { return t().rows; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    PaneAccess* a_;
};

// The table's key among the item keys: below any key the pane gives.
constexpr int kTableKey = -1000000;

QAccessibleInterface* Registered(PaneAccess* a, int key, QAccessibleInterface* (*make)(PaneAccess*, int)) {
    const auto it = a->ids.find(key);
    if (it != a->ids.end()) return QAccessible::accessibleInterface(it->second);
    QAccessibleInterface* iface = make(a, key);
    a->ids[key] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

QAccessibleInterface* ItemInterface(PaneAccess* a, int key) {
    if (Find(a->scene, key) == nullptr) return nullptr;
    return Registered(a, key, [](PaneAccess* p, int k) -> QAccessibleInterface* { return new ItemAccessible(p, k); });
}

QAccessibleInterface* TableInterface(PaneAccess* a) {
    if (!a->scene.table.shown) return nullptr;
    return Registered(a, kTableKey, [](PaneAccess* p, int) -> QAccessibleInterface* { return new TableAccessible(p); });
}

// The pane: its items, the table and the text pane as its children.
class PaneAccessible : public QAccessibleWidget {
public:
    explicit PaneAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Pane) {}

    int childCount() const override {
        const zAccessibleScene* s = SceneOf(access());
        if (s == nullptr) return 0;
        return static_cast<int>(s->items.size()) + (s->table.shown ? 1 : 0) + (textWidget(*s) != nullptr ? 1 : 0);
    }
    QAccessibleInterface* child(int index) const override {
        PaneAccess* a = access();
        const zAccessibleScene* s = SceneOf(a);
        if (s == nullptr || index < 0) return nullptr;
        const int items = static_cast<int>(s->items.size());
        if (index < items) return ItemInterface(a, s->items[static_cast<std::size_t>(index)].key);
        index -= items;
        if (s->table.shown && index-- == 0) return TableInterface(a);
        QWidget* text = textWidget(*s);
        if (text != nullptr && index == 0) return QAccessible::queryAccessibleInterface(text);
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int n = childCount();
        for (int k = 0; k < n; ++k) {
            if (this->child(k) == child) return k;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int n = childCount();
        for (int k = 0; k < n; ++k) {
            QAccessibleInterface* c = child(k);
            if (c != nullptr && c->rect().contains(x, y)) return c;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        PaneAccess* a = access();
        const zAccessibleScene* s = SceneOf(a);
        if (s == nullptr) return nullptr;
        if (TextHasKeys(a)) return QAccessible::queryAccessibleInterface(textWidget(*s));
        if (const zAccessibleItem* f = Focused(*s)) return ItemInterface(a, f->key);
        if (s->table.shown) return TableInterface(a);
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        const zAccessibleScene* s = SceneOf(access());
        if (s != nullptr && t == QAccessible::Name) return s->name;
        if (s != nullptr && t == QAccessible::Description) return zAccessibleSaying(this, s->description);
        return QAccessibleWidget::text(t);
    }
    // Focused is the box, the cell or the text where the keys act; the pane
    // itself only while none of them is.
    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        const zAccessibleScene* s = SceneOf(access());
        if (s != nullptr && st.focused && (Focused(*s) != nullptr || s->table.shown)) st.focused = false;
        return st;
    }

private:
    PaneAccess* access() const { return AccessOf(object()); }
    static QWidget* textWidget(const zAccessibleScene& s) { return s.text != nullptr ? s.text->widget() : nullptr; }
};

QAccessibleInterface* Factory(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (Panes().count(object) != 0) return new PaneAccessible(w);
    const auto it = TextPanes().find(object);
    if (it != TextPanes().end()) return zTextPaneAccessible(it->second, w);
    return nullptr;
}

void Send(QAccessibleEvent&& e) { QAccessible::updateAccessibility(&e); }

// Spoken by a screen reader: the object the keys act on, focused as a new
// object, its description led by the words.
void Announce(PaneAccess* a, const QString& words) {
    if (words.isEmpty() || a->widget == nullptr) return;
    Saying& said = Said();
    said = {a, 0, nullptr, words};
    if (TextHasKeys(a)) {
        said.widget = a->scene.text->widget();
        Send(QAccessibleEvent(a->scene.text->widget(), QAccessible::Focus));
    } else if (!a->widget->hasFocus()) {
        // The keys are in another window (Find): said when they come back to the item.
        const zAccessibleItem* f = Focused(a->scene);
        said.key = f != nullptr ? f->key : 0;
        if (f == nullptr) said = {};
    } else if (const zAccessibleItem* f = Focused(a->scene)) {
        said.key = f->key;
        const auto it = a->ids.find(f->key);
        if (it != a->ids.end()) {
            QAccessible::deleteAccessibleInterface(it->second);
            a->ids.erase(it);
        }
        if (QAccessibleInterface* iface = ItemInterface(a, f->key)) Send(QAccessibleEvent(iface, QAccessible::Focus));
    } else {
        said.widget = a->widget.data();
        Send(QAccessibleEvent(a->widget.data(), QAccessible::Focus));
    }
}

PaneAccess* PaneOfText(const QWidget* text) {
    for (const auto& [widget, a] : Panes()) {
        if (text != nullptr && a->scene.text != nullptr && a->scene.text->widget() == text) return a;
    }
    return nullptr;
}

// The keys moved between a pane, its text and other windows. Into the text:
// the highlighted box is no longer focused. Back to the pane (Shift+Tab, a
// dialog closed): after the pane's own focus event, the box it highlights is
// focused again, so that it is the box that is named.
void FocusMoved(QWidget*, QWidget* now) {
    const Saying& said = Said();
    const bool backToItem = said.pane != nullptr && said.widget == nullptr && said.pane->widget == now;
    if (said.widget != now && !backToItem) Said() = {};
    if (!zAccessibleActive()) return;
    if (PaneAccess* a = PaneOfText(now)) {
        const zAccessibleItem* f = a->described ? Focused(a->scene) : nullptr;
        if (f != nullptr) {
            if (QAccessibleInterface* iface = ItemInterface(a, f->key)) {
                QAccessible::State changed;
                changed.focused = true;
                Send(QAccessibleStateChangeEvent(iface, changed));
            }
        }
        return;
    }
    PaneAccess* a = now != nullptr ? AccessOf(now) : nullptr;
    if (a == nullptr || !a->described || Focused(a->scene) == nullptr) return;
    QTimer::singleShot(0, now, [a, widget = QPointer<QWidget>(now)] {
        if (widget == nullptr || !widget->hasFocus() || AccessOf(widget) != a) return;
        if (const zAccessibleItem* f = Focused(a->scene)) {
            if (QAccessibleInterface* iface = ItemInterface(a, f->key)) Send(QAccessibleEvent(iface, QAccessible::Focus));
        }
    });
}

std::vector<int> ChildKeys(const zAccessibleScene& s) {
    std::vector<int> keys;
    for (const zAccessibleItem& i : s.items) keys.push_back(i.key);
    if (s.table.shown) keys.push_back(kTableKey);
    return keys;
}

}  // namespace

bool zAccessibleActive() { return QAccessible::isActive(); }

QString zAccessibleSaying(const QAccessibleInterface* iface, const QString& description) {
    const Saying& said = Said();
    return iface != nullptr && said.widget != nullptr && iface->object() == said.widget ? Leading(said.words, description) : description;
}

void zAccessibleAddPane(zPane* pane, QWidget* widget) {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        if (qApp != nullptr) QObject::connect(qApp, &QApplication::focusChanged, qApp, FocusMoved);
        return true;
    }();
    (void)installed;
    auto* a = new PaneAccess;
    a->pane = pane;
    a->widget = widget;
    Panes()[widget] = a;
}

void zAccessibleRemovePane(zPane* pane) {
    for (auto it = Panes().begin(); it != Panes().end(); ++it) {
        PaneAccess* a = it->second;
        if (a->pane != pane) continue;
        for (const auto& [key, id] : a->ids) QAccessible::deleteAccessibleInterface(id);
        // What was last said may not name a pane that is gone.
        if (Said().pane == a) Said() = {};
        Panes().erase(it);
        delete a;
        return;
    }
}

void zAccessibleForget(zPane* pane) {
    if (PaneAccess* a = pane != nullptr && pane->widget() != nullptr ? AccessOf(pane->widget()) : nullptr) {
        a->described = false;
    }
}

void zAccessibleAddTextPane(zTextPane* text, QWidget* widget) {
    TextPanes()[widget] = text;
    QObject::connect(widget, &QObject::destroyed, [widget] { TextPanes().erase(widget); });
}

void zAccessibleUpdate(zPane* pane, zAccessibleScene scene, bool newText, const QString& announcement) {
    PaneAccess* a = pane != nullptr && pane->widget() != nullptr ? AccessOf(pane->widget()) : nullptr;
    if (a == nullptr) return;
    const bool tell = a->described && zAccessibleActive();
    const zAccessibleScene old = std::exchange(a->scene, std::move(scene));
    a->described = true;
    const zAccessibleScene& now = a->scene;

    // Interfaces of things no longer shown go.
    std::set<int> alive;
    for (const zAccessibleItem& i : now.items) alive.insert(i.key);
    if (now.table.shown) {
        alive.insert(kTableKey);
        for (const zAccessibleItem& c : now.table.cells) alive.insert(c.key);
    }
    for (auto it = a->ids.begin(); it != a->ids.end();) {
        if (alive.count(it->first) != 0) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(it->second);
        it = a->ids.erase(it);
    }
    // Named once: a name set again is sent again as changed.
    if (now.text != nullptr && newText && now.text->widget() != nullptr && now.text->widget()->accessibleName() != now.textName) {
        now.text->widget()->setAccessibleName(now.textName);
    }
    if (!tell) return;

    // Things came or went: the pane's children are another set.
    const bool reordered = ChildKeys(old) != ChildKeys(now) || old.text != now.text || newText;
    if (reordered) Send(QAccessibleEvent(a->widget.data(), QAccessible::ObjectReorder));
    // Names and selection of the things that stayed.
    auto follow = [&](const zAccessibleItem& i) {
        const zAccessibleItem* was = Find(old, i.key);
        if (was == nullptr) return;
        QAccessibleInterface* iface = ItemInterface(a, i.key);
        if (iface == nullptr) return;
        if (was->name != i.name) Send(QAccessibleEvent(iface, QAccessible::NameChanged));
        if (was->description != i.description) Send(QAccessibleEvent(iface, QAccessible::DescriptionChanged));
        if (was->selected != i.selected) {
            QAccessible::State changed;
            changed.selected = true;
            Send(QAccessibleStateChangeEvent(iface, changed));
        }
    };
    for (const zAccessibleItem& i : now.items) follow(i);
    if (now.table.shown) {
        for (const zAccessibleItem& c : now.table.cells) follow(c);
    }
    // The focus: the item where the keys now act; none of them while the keys
    // read the text. Said is what was said while the focus stays where it was said.
    const zAccessibleItem* focus = Focused(now);
    const zAccessibleItem* wasFocus = Focused(old);
    const bool moved = (focus == nullptr) != (wasFocus == nullptr) || (focus != nullptr && focus->key != wasFocus->key);
    if (Said().pane == a && (moved || !announcement.isEmpty())) Said() = {};
    if (!TextHasKeys(a)) {
        if (focus != nullptr) {
            // An announcement focuses the item itself.
            if (moved && announcement.isEmpty()) {
                if (QAccessibleInterface* iface = ItemInterface(a, focus->key)) Send(QAccessibleEvent(iface, QAccessible::Focus));
            }
        } else if (now.table.shown && !old.table.shown) {
            if (QAccessibleInterface* iface = TableInterface(a)) Send(QAccessibleEvent(iface, QAccessible::Focus));
        } else if (wasFocus != nullptr || (old.table.shown && !now.table.shown)) {
            if (a->widget->hasFocus()) Send(QAccessibleEvent(a->widget.data(), QAccessible::Focus));
        }
    }
    // A new text: its content is sent as inserted, once (an operation tells
    // its text pane midway and again when it ends).
    if (newText && now.text != nullptr && now.text->widget() != nullptr && a->inserted != now.text->widget()) {
        a->inserted = now.text->widget();
        Send(QAccessibleTextInsertEvent(now.text->widget(), 0, now.text->text()));
    }
    // What the operation did, said where the keys are.
    Announce(a, announcement);
}
