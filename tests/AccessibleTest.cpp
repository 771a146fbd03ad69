// What assistive technology reads from the pane, through Qt's own
// accessibility interfaces, as a screen reader's bridge reads them; the
// events it is sent recorded by an installed update handler.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "app/Desktop.h"
#include "app/DrawApp.h"
#include "toolkit/Settings.h"
#include "pane/Drive.h"
#include "tests/TestUtil.h"
#include "toolkit/Fonts.h"
#include "topics/MyTextPane.h"

namespace {

struct Recorded {
    QAccessible::Event type;
    QString name;  // of the object the event is about
    QAccessible::Role role;
    QString text;  // an inserted text; the description of an object focused (what a screen reader says after its name)
};
std::vector<Recorded>* recording = nullptr;

void Record(QAccessibleEvent* e) {
    if (recording == nullptr) return;
    QAccessibleInterface* iface = e->accessibleInterface();
    Recorded r{e->type(), iface != nullptr ? iface->text(QAccessible::Name) : QString(),
               iface != nullptr ? iface->role() : QAccessible::NoRole, {}};
    if (e->type() == QAccessible::TextInserted) r.text = static_cast<QAccessibleTextInsertEvent*>(e)->textInserted();
    if (e->type() == QAccessible::Focus && iface != nullptr) r.text = iface->text(QAccessible::Description);
    recording->push_back(r);
}

// Assistive technology listening, as the accessibility bus makes it, with the events recorded.
struct Listening {
    std::vector<Recorded> events;
    Listening() {
        recording = &events;
        QAccessible::installUpdateHandler(Record);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    ~Listening() {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        recording = nullptr;
    }
    bool sent(QAccessible::Event type, const QString& name = QString()) const {
        return std::any_of(events.begin(), events.end(),
                           [&](const Recorded& r) { return r.type == type && (name.isNull() || r.name == name); });
    }
};

QAccessibleInterface* Of(DrawPane& p) { return QAccessible::queryAccessibleInterface(p.widget()); }

std::vector<QAccessibleInterface*> Children(QAccessibleInterface* iface) {
    std::vector<QAccessibleInterface*> c;
    for (int i = 0; i < iface->childCount(); ++i) c.push_back(iface->child(i));
    return c;
}

QRect Global(DrawPane& p, const ShownBox& b) {
    return QRect(p.widget()->mapToGlobal(QPoint(b.left, b.top)), QSize(b.right - b.left, b.bottom - b.top));
}

// A small guide: level-2 topics 2 and 3, each with children; every topic with a picture and a text.
std::string SmallGuide(const TempFolder& dir) {
    for (auto [name, colour] : std::vector<std::pair<const char*, QColor>>{{"a.png", Qt::red}, {"b.png", Qt::blue}}) {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(colour);
        img.save(QString::fromStdString(dir.path(name)));
    }
    std::vector<std::string> lines = {"h", "1 2 1 a.png Bicycle", "2 10 2 b.png Frame@and fork", "3 20 2 a.png Wheels",
                                      "10 0 3 a.png Fork", "20 0 3 b.png Rim", "21 0 3 a.png Spokes", "9999"};
    for (int id : {1, 2, 3, 10, 20, 21}) {
        lines.push_back("- " + std::to_string(id));
        lines.push_back("Heading " + std::to_string(id));
        lines.push_back("The text of topic " + std::to_string(id) + " runs on for a while so that it takes a few rows");
        lines.push_back("in the text pane, word after word after word after word, until it ends here.");
        lines.push_back("");
    }
    return dir.writeGuide("small.kvl", GuideText(lines));
}

void PointAtTopic(PaneFixture& f, int topic) {
    const PaneReport r = f.pane().Report();
    const ShownBox* b = r.box(topic);
    ASSERT_NE(b, nullptr) << topic;
    f.move((b->left + b->right) / 2, (b->top + b->bottom) / 2);
}

}  // namespace

TEST(Accessible, BoxesAreThePanesChildrenInOrderWithTitlesRolesStatesAndRectangles) {
    TempFolder dir;
    const std::string small = SmallGuide(dir);
    const std::string bicycle = KORVAL_SAMPLES_DIR "/bicycle.kvl";
    struct Case {
        std::string guide;
        int pointAt;  // a topic whose box the pointer enters first, or 0
        int then;     // a second one, or 0
        std::vector<QString> names;
        QString focused;
        QString description;  // of the focused box
    };
    const std::vector<Case> cases = {
        {small, 0, 0, {"Bicycle", "Frame and fork", "Wheels"}, "", ""},
        {small, 2, 0, {"Bicycle", "Frame and fork", "Wheels", "Fork"}, "Frame and fork", "Level 2, 1 topic"},
        {small, 3, 21, {"Bicycle", "Frame and fork", "Wheels", "Rim", "Spokes"}, "Spokes", "Level 3"},
        {small, 1, 0, {"Bicycle", "Frame and fork", "Wheels"}, "Bicycle", "Level 1, 2 topics"},
        {bicycle, 3, 0, {"Bicycle", "Frame and fork", "Wheels", "Drive train", "Brakes", "Steering and seat", "Rim",
                         "Spokes", "Hub", "Tyre and tube"}, "Wheels", "Level 2, 4 topics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guide + " " + std::to_string(c.pointAt) + " " + std::to_string(c.then));
        Listening on;
        PaneFixture f(1000, 600);
        f.open(c.guide);
        if (c.pointAt != 0) PointAtTopic(f, c.pointAt);
        if (c.then != 0) PointAtTopic(f, c.then);
        DrawPane& p = f.pane();
        const PaneReport r = p.Report();
        QAccessibleInterface* pane = Of(p);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->text(QAccessible::Name), QString::fromStdString(c.guide).section(QLatin1Char('/'), -1));
        const auto children = Children(pane);
        ASSERT_EQ(children.size(), c.names.size());
        QString focused;
        for (std::size_t i = 0; i < children.size(); ++i) {
            QAccessibleInterface* box = children[i];
            EXPECT_EQ(box->text(QAccessible::Name), c.names[i]);
            EXPECT_EQ(box->role(), QAccessible::Button);
            EXPECT_EQ(box->rect(), Global(p, r.boxes[i])) << i;
            EXPECT_EQ(box->parent(), pane);
            EXPECT_EQ(pane->indexOfChild(box), static_cast<int>(i));
            EXPECT_FALSE(box->state().selected);
            ASSERT_NE(box->actionInterface(), nullptr);
            EXPECT_EQ(box->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
            if (box->state().focused) {
                EXPECT_TRUE(focused.isEmpty());
                focused = box->text(QAccessible::Name);
                EXPECT_EQ(box->text(QAccessible::Description), c.description);
                EXPECT_EQ(pane->focusChild(), box);
            }
            // A point in the box finds it.
            EXPECT_EQ(pane->childAt(box->rect().center().x(), box->rect().center().y()), box);
        }
        EXPECT_EQ(focused, c.focused);
    }
}

TEST(Accessible, EventsForAMoveAStripAndASelection) {
    TempFolder dir;
    Listening on;
    PaneFixture f(1000, 600);
    f.open(SmallGuide(dir));
    DrawPane& p = f.pane();
    on.events.clear();
    PointAtTopic(f, 1);  // a first-level box: a focus event, the strip as it was
    EXPECT_TRUE(on.sent(QAccessible::Focus, QStringLiteral("Bicycle")));
    EXPECT_FALSE(on.sent(QAccessible::ObjectReorder));
    on.events.clear();
    PointAtTopic(f, 3);  // Wheels opens its strip: Rim and Spokes are new children
    EXPECT_TRUE(on.sent(QAccessible::Focus, QStringLiteral("Wheels")));
    EXPECT_TRUE(on.sent(QAccessible::ObjectReorder));
    on.events.clear();
    PointAtTopic(f, 3);  // the same box: nothing to tell
    EXPECT_TRUE(on.events.empty());
    // A selection: the text pane's new text, heading first; the box selected.
    PointAtTopic(f, 20);
    on.events.clear();
    const PaneReport r = p.Report();
    const ShownBox* rim = r.box(20);
    f.click((rim->left + rim->right) / 2, (rim->top + rim->bottom) / 2);
    ProcessPending();
    auto inserted = std::find_if(on.events.begin(), on.events.end(),
                                 [](const Recorded& e) { return e.type == QAccessible::TextInserted; });
    ASSERT_NE(inserted, on.events.end());
    EXPECT_EQ(inserted->role, QAccessible::EditableText);
    EXPECT_EQ(inserted->name, QStringLiteral("Rim"));
    EXPECT_TRUE(inserted->text.startsWith(QStringLiteral("Heading 20\nThe text of topic 20")));
    QAccessibleInterface* pane = Of(p);
    const auto children = Children(pane);
    // The boxes, the picture, the text pane.
    ASSERT_EQ(children.size(), 7u);
    EXPECT_TRUE(children[3]->state().selected);  // Rim
    EXPECT_EQ(children[5]->role(), QAccessible::Graphic);
    EXPECT_EQ(children[5]->text(QAccessible::Name), QStringLiteral("Rim"));
    EXPECT_EQ(children[5]->text(QAccessible::Description), QStringLiteral("Picture b.png"));
    EXPECT_EQ(children[6]->object(), p.TextPane()->widget());
    // Expanded Image: only the picture, over the whole pane.
    p.MakeImageExpand(nullptr);
    const auto expanded = Children(pane);
    ASSERT_EQ(expanded.size(), 1u);
    EXPECT_EQ(expanded[0]->role(), QAccessible::Graphic);
    EXPECT_EQ(expanded[0]->text(QAccessible::Name), QStringLiteral("Rim"));
    EXPECT_EQ(expanded[0]->rect(), QRect(p.widget()->mapToGlobal(QPoint(0, 0)), QSize(1000, 600)));
}

TEST(Accessible, TheTextPaneIsAReadOnlyTextWithExtentsAndTheSelection) {
    TempFolder dir;
    Listening on;
    PaneFixture f(1000, 600);
    f.open(SmallGuide(dir));
    DrawPane& p = f.pane();
    ASSERT_TRUE(SelectTopic(p, 10));
    ProcessPending();
    auto textOf = [&p] { return QAccessible::queryAccessibleInterface(p.TextPane()->widget()); };
    QAccessibleInterface* text = textOf();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->textInterface(), nullptr);
    EXPECT_EQ(text->role(), QAccessible::EditableText);
    EXPECT_TRUE(text->state().readOnly);
    EXPECT_TRUE(text->state().multiLine);
    EXPECT_EQ(text->text(QAccessible::Name), QStringLiteral("Fork"));
    QAccessibleTextInterface* t = text->textInterface();
    // The text is the rows as shown.
    const std::vector<std::string> rows = TextRows(p);
    QString joined;
    for (std::size_t i = 0; i < rows.size(); ++i) joined += (i ? QStringLiteral("\n") : QString()) + QString::fromStdString(rows[i]);
    EXPECT_EQ(t->text(0, t->characterCount()), joined);
    ASSERT_GE(rows.size(), 4u);  // heading, at least two rows of text, the closing empty row
    // Character extents: row 1, column 4, in the 12-pixel fixed font's cells.
    const int offset = static_cast<int>(rows[0].size()) + 1 + 4;
    const TextMeasure& m = TextMeasure::of(SystemFixedFont());
    const QRect at = t->characterRect(offset);
    EXPECT_EQ(at.size(), QSize(7, m.height()));
    const QRect first = t->characterRect(0);
    EXPECT_EQ(at.topLeft() - first.topLeft(), QPoint(4 * 7, m.height()));
    EXPECT_EQ(t->offsetAtPoint(at.center()), offset);
    // Lines, for reading line by line.
    int start = 0, end = 0;
    EXPECT_EQ(t->textAtOffset(offset, QAccessible::LineBoundary, &start, &end).trimmed(),
              QString::fromStdString(rows[1]).trimmed());
    // A selection with Ctrl+A's routine is the accessible selection.
    on.events.clear();
    p.TextPane()->selectAll();
    EXPECT_TRUE(on.sent(QAccessible::TextSelectionChanged));
    ASSERT_EQ(t->selectionCount(), 1);
    t->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, t->characterCount());
    // One set by assistive technology is the pane's, as a drag makes it.
    t->setSelection(0, offset, offset + 5);
    EXPECT_EQ(p.TextPane()->selectedText(), QString::fromStdString(rows[1].substr(4, 5)));

    // A larger size: the text wrapped again, nothing lost, larger extents.
    auto words = [](const QString& s) { return s.simplified(); };
    const QString before = t->text(0, t->characterCount());
    SetTextPanePixels(24);
    p.TextSizeChanged();
    ProcessPending();
    text = textOf();
    t = text->textInterface();
    const QString after = t->text(0, t->characterCount());
    EXPECT_EQ(words(after), words(before));
    EXPECT_GT(TextRows(p).size(), rows.size());
    EXPECT_EQ(t->characterRect(0).height(), TextMeasure::of(SystemFixedFont()).height());
    EXPECT_GT(t->characterRect(0).width(), 7);
    // Every row fits the pane's width at that size.
    const int cell = TextMeasure::of(SystemFixedFont()).cell();
    for (const std::string& row : TextRows(p)) {
        EXPECT_LE(static_cast<int>(row.size()) * cell, p.TextPane()->widget()->width()) << row;
    }
    SetTextPanePixels(kDefaultTextPixels);
    p.TextSizeChanged();
    EXPECT_EQ(TextRows(p), rows);
}

TEST(Accessible, WhereBeenIsATableOfCellsThatLeadBack) {
    TempFolder dir;
    Listening on;
    PaneFixture f(700, 500);
    const std::string guide = SmallGuide(dir);
    f.open(guide);
    DrawPane& p = f.pane();
    ASSERT_TRUE(SelectTopic(p, 2));
    ASSERT_TRUE(SelectTopic(p, 21));
    on.events.clear();
    p.WhereBeen(nullptr);
    QAccessibleInterface* pane = Of(p);
    const auto children = Children(pane);
    ASSERT_EQ(children.size(), 1u);
    QAccessibleInterface* grid = children[0];
    EXPECT_TRUE(on.sent(QAccessible::Focus, QStringLiteral("Where Been")));
    EXPECT_EQ(grid->role(), QAccessible::Table);
    ASSERT_NE(grid->tableInterface(), nullptr);
    EXPECT_EQ(grid->tableInterface()->columnCount(), 7);
    EXPECT_EQ(grid->tableInterface()->rowCount(), 5);
    ASSERT_EQ(grid->childCount(), 35);
    const PaneReport r = p.Report();
    struct Expect {
        int index;
        QString name;
        QString description;
    };
    for (const Expect& e : std::vector<Expect>{{0, "Frame and fork, small.kvl", "Picture b.png"},
                                               {1, "Spokes, small.kvl", "Picture a.png"},
                                               {2, "", "Empty"},
                                               {34, "", "Empty"}}) {
        QAccessibleInterface* cell = grid->child(e.index);
        EXPECT_EQ(cell->role(), QAccessible::Cell);
        EXPECT_EQ(cell->text(QAccessible::Name), e.name) << e.index;
        EXPECT_EQ(cell->text(QAccessible::Description), e.description) << e.index;
        EXPECT_EQ(cell, grid->tableInterface()->cellAt(e.index / 7, e.index % 7));
        ASSERT_NE(cell->tableCellInterface(), nullptr);
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), e.index / 7);
        EXPECT_EQ(cell->tableCellInterface()->columnIndex(), e.index % 7);
        const ShownCell& c = r.cells[static_cast<std::size_t>(e.index)];
        EXPECT_EQ(cell->rect(), QRect(p.widget()->mapToGlobal(QPoint(c.left, c.top)), QPoint(p.widget()->mapToGlobal(QPoint(c.right, c.bottom)))));
        EXPECT_EQ(cell->parent(), grid);
        EXPECT_EQ(cell->actionInterface()->actionNames().isEmpty(), e.name.isEmpty());
    }
    // The focus frame: a focus event for its cell.
    on.events.clear();
    p.FocusWhereCell(1);
    EXPECT_TRUE(on.sent(QAccessible::Focus, QStringLiteral("Frame and fork, small.kvl")));
    EXPECT_TRUE(grid->child(0)->state().focused);
    EXPECT_EQ(grid->focusChild(), grid->child(0));
    // The default action returns to that topic, as a click on the cell does.
    grid->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ProcessPending();
    EXPECT_EQ(p.View().WhereImage, 0);
    EXPECT_EQ(TextRows(p).front(), "Heading 2");
    EXPECT_EQ(Children(pane).back()->object(), p.TextPane()->widget());
}

TEST(Accessible, ABoxsDefaultActionIsAPress) {
    TempFolder dir;
    Listening on;
    PaneFixture f(1000, 600);
    f.open(SmallGuide(dir));
    DrawPane& p = f.pane();
    QAccessibleInterface* wheels = Children(Of(p))[2];
    ASSERT_EQ(wheels->text(QAccessible::Name), QStringLiteral("Wheels"));
    wheels->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ProcessPending();
    EXPECT_EQ(TextRows(p).front(), "Heading 3");
    EXPECT_EQ(p.View().CurrentIdInLevel2, 3);  // its strip opened, as a press opens it
    EXPECT_EQ(p.View().NumWhere, 1);
    EXPECT_TRUE(Children(Of(p))[2]->state().selected);
}

TEST(Accessible, WithNobodyListeningNothingIsDescribed) {
    TempFolder dir;
    PaneFixture f(1000, 600);
    f.open(SmallGuide(dir));
    PointAtTopic(f, 3);
    // Asked later, the pane describes what it shows then.
    Listening on;
    const auto children = Children(Of(f.pane()));
    ASSERT_EQ(children.size(), 5u);
    EXPECT_TRUE(children[2]->state().focused);
    EXPECT_TRUE(on.events.empty());
}

namespace {

// The whole window driven by keys, with assistive technology listening: what
// a screen reader follows is the focused object and the events sent for it.
struct KeysFixture {
    TempFolder dir;
    Listening on;
    std::unique_ptr<DrawApp> app;
    Desktop* desktop = nullptr;
    KeysFixture() {
        ViewerSettings()->remove(QStringLiteral("textSize"));
        SetTextPanePixels(kDefaultTextPixels);
        app = std::make_unique<DrawApp>(nullptr, new zSizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
        desktop = new Desktop(app.get());
        AnswerNextModal();
        app->show(SW_SHOWMAXIMIZED);
        EXPECT_TRUE(ProcessUntil([this] { return app->image->View().FirstPaint == 0; }));
        QApplication::setActiveWindow(app->widget());
        p().widget()->setFocus();
        EXPECT_TRUE(desktop->openGuide(QString::fromStdString(SmallGuide(dir))));
        ProcessPending();
    }
    ~KeysFixture() { SetTextPanePixels(kDefaultTextPixels); }
    DrawPane& p() { return *app->image; }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        ProcessPending();
        QApplication::setActiveWindow(app->widget());
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k), m);
        ProcessPending();
    }
    // The objects that say they are focused: the pane, its boxes, cells and text.
    std::vector<QString> focused() {
        std::vector<QString> names;
        QAccessibleInterface* pane = Of(p());
        std::vector<QAccessibleInterface*> all = {pane};
        for (QAccessibleInterface* c : Children(pane)) {
            all.push_back(c);
            if (c->role() == QAccessible::Table) {
                for (QAccessibleInterface* cell : Children(c)) all.push_back(cell);
            }
        }
        for (QAccessibleInterface* i : all) {
            if (i->state().focused) names.push_back(i->role() == QAccessible::Pane ? QStringLiteral("pane") : i->text(QAccessible::Name));
        }
        return names;
    }
    // The object the keys act on, as the focus events and focusChild give it.
    QAccessibleInterface* keysAt() {
        QAccessibleInterface* pane = Of(p());
        QAccessibleInterface* c = pane->focusChild();
        return c != nullptr ? c : pane;
    }
    // What a screen reader says on each focus event: the object's name, then its description.
    std::vector<QString> said() const {
        std::vector<QString> words;
        for (const Recorded& r : on.events) {
            if (r.type == QAccessible::Focus) words.push_back(r.name + QStringLiteral(" | ") + r.text);
        }
        return words;
    }
    int count(QAccessible::Event type) const {
        return static_cast<int>(std::count_if(on.events.begin(), on.events.end(), [type](const Recorded& r) { return r.type == type; }));
    }
    // The focus events, in order: the object's role and name.
    std::vector<QString> focusEvents() const {
        std::vector<QString> names;
        for (const Recorded& r : on.events) {
            if (r.type == QAccessible::Focus) names.push_back(r.role == QAccessible::Pane ? QStringLiteral("pane") : r.name);
        }
        return names;
    }
};

}  // namespace

TEST(Accessible, TheTextTakesTheKeysAsTheOneFocusedObjectAndShiftTabGivesThemBackToTheBox) {
    KeysFixture f;
    DrawPane& p = f.p();
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Down);  // Wheels highlighted
    f.key(Qt::Key_Return);
    ASSERT_EQ(TextRows(p).front(), "Heading 3");
    EXPECT_EQ(f.focused(), std::vector<QString>{"Wheels"});

    // Tab: the keys are in the text, and the text object is the focused one
    // (not a filler inside it), named by the topic; the box is no longer focused.
    f.on.events.clear();
    f.key(Qt::Key_Tab);
    QAccessibleInterface* text = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->role(), QAccessible::EditableText);
    ASSERT_NE(text->textInterface(), nullptr);
    EXPECT_EQ(text->text(QAccessible::Name), QStringLiteral("Wheels"));
    EXPECT_EQ(QApplication::focusWidget(), p.TextPane()->widget());
    EXPECT_EQ(f.focusEvents(), std::vector<QString>{"Wheels"});
    EXPECT_EQ(f.keysAt(), text);
    EXPECT_EQ(f.focused(), std::vector<QString>{"Wheels"});
    EXPECT_FALSE(Children(Of(p))[2]->state().focused);  // the box of the same name
    EXPECT_TRUE(text->state().focused);

    // Down and Ctrl+Right move the caret of that very object, where the text's lines and words are read.
    const auto caretEvents = [&f, text] {
        return std::count_if(f.on.events.begin(), f.on.events.end(), [text](const Recorded& r) {
            return r.type == QAccessible::TextCaretMoved && r.role == text->role() && r.name == text->text(QAccessible::Name);
        });
    };
    f.on.events.clear();
    f.key(Qt::Key_Down);
    EXPECT_EQ(caretEvents(), 1);
    QAccessibleTextInterface* t = text->textInterface();
    const int rowStart = t->cursorPosition();
    int start = 0, end = 0;
    EXPECT_EQ(t->textAtOffset(rowStart, QAccessible::LineBoundary, &start, &end).trimmed(), QString::fromStdString(TextRows(p)[1]).trimmed());
    // A highlight moved by the pointer meanwhile takes no focus from the text.
    PointAt(p, 5, 5);
    const PaneReport r = p.Report();
    const ShownBox& first = r.boxes.front();
    PointAt(p, (first.left + first.right) / 2, (first.top + first.bottom) / 2);
    EXPECT_TRUE(f.focusEvents().empty());
    EXPECT_EQ(f.focused(), std::vector<QString>{"Wheels"});  // the text, still

    // Shift+Tab: back to the pane, and the box it highlights is named after the pane's own focus.
    f.on.events.clear();
    f.key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), p.widget());
    ASSERT_FALSE(f.focusEvents().empty());
    EXPECT_EQ(f.focusEvents().back(), QStringLiteral("Bicycle"));
    EXPECT_EQ(f.focused(), std::vector<QString>{"Bicycle"});
    EXPECT_EQ(f.keysAt()->text(QAccessible::Name), QStringLiteral("Bicycle"));
}

TEST(Accessible, WhatAKeyDidIsSaidWhereTheKeysAre) {
    KeysFixture f;
    DrawPane& p = f.p();
    struct Step {
        const char* what;
        std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
        QString said;         // the start of what the last focus event says: the name | the description
        QString focused;      // the one focused object afterwards
        QString highlighted;  // the box highlighted afterwards, or empty
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    const std::vector<Step> steps = {
        {"Return on a box", {{Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Return, none}},
         "Wheels | Open: Heading 3 The text of topic 3", "Wheels", "Wheels"},
        {"Expanded Image", {{Qt::Key_E, ctrl}}, "Wheels | Expanded Image. Picture a.png", "Wheels", ""},
        {"Normal Image Size", {{Qt::Key_N, ctrl}}, "Wheels | Normal Image Size. Level 2, 2 topics", "Wheels", "Wheels"},
        {"into a child's strip and open it", {{Qt::Key_Right, none}, {Qt::Key_Down, none}, {Qt::Key_Return, none}},
         "Spokes | Open: Heading 21", "Spokes", "Spokes"},
        {"Where Been", {{Qt::Key_H, ctrl}}, "Where Been | 7 columns, 5 rows", "Where Been", ""},
        {"Where Been's first cell, Return", {{Qt::Key_Down, none}, {Qt::Key_Left, none}, {Qt::Key_Return, none}},
         "Wheels | Open: Heading 3", "Wheels", "Wheels"},
        {"Where Been and Escape", {{Qt::Key_H, ctrl}, {Qt::Key_Escape, none}}, "Wheels | Open: Heading 3", "Wheels", "Wheels"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        f.on.events.clear();
        for (const auto& [k, m] : s.keys) f.key(k, m);
        const std::vector<QString> said = f.said();
        ASSERT_FALSE(said.empty());
        EXPECT_TRUE(said.back().startsWith(s.said)) << said.back().toStdString();
        // Said once: the object is not focused twice over.
        EXPECT_EQ(std::count_if(said.begin(), said.end(), [&s](const QString& w) { return w.startsWith(s.said); }), 1);
        EXPECT_EQ(f.focused(), std::vector<QString>{s.focused});
        // The box drawn highlighted, where the view shows boxes.
        const PaneReport r = p.Report();
        QString highlighted;
        if (r.view == PaneView::Normal && r.highlighted >= 0) {
            const ShownTopic* t = r.topic(r.boxes[static_cast<std::size_t>(r.highlighted)].topic);
            highlighted = QString::fromStdString(t->title).replace(QLatin1Char('@'), QLatin1Char(' '));
        }
        EXPECT_EQ(highlighted, s.highlighted);
    }
    // The next key moves on: what was said is no longer part of the box's description.
    f.key(Qt::Key_Up);
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.keysAt()->text(QAccessible::Description), QStringLiteral("Level 2, 2 topics"));
}

TEST(Accessible, AnotherTextSizeKeepsTheKeysAndTheReadingPlaceAndSendsTheTextOnce) {
    KeysFixture f;
    DrawPane& p = f.p();
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Return);  // Frame and fork
    f.key(Qt::Key_Tab);
    f.key(Qt::Key_Down);
    f.key(Qt::Key_Right, Qt::ControlModifier);
    f.key(Qt::Key_Right, Qt::ControlModifier);
    const auto wordAtCaret = [&p] {
        const QString text = p.TextPane()->text();
        const int at = p.TextPane()->caret();
        int from = at, to = at;
        while (from > 0 && !text[from - 1].isSpace()) --from;
        while (to < text.size() && !text[to].isSpace()) ++to;
        return text.mid(from, to - from) + QStringLiteral("@") + QString::number(at - from);
    };
    const QString place = wordAtCaret();
    for (auto [modifiers, key, pixels] : std::vector<std::tuple<Qt::KeyboardModifiers, int, int>>{
             {Qt::ControlModifier, Qt::Key_Equal, 14}, {Qt::ControlModifier, Qt::Key_Equal, 16}, {Qt::ControlModifier, Qt::Key_0, 12}}) {
        SCOPED_TRACE(pixels);
        f.on.events.clear();
        f.key(key, modifiers);
        ASSERT_EQ(TextPanePixels(), pixels);
        EXPECT_EQ(QApplication::focusWidget(), p.TextPane()->widget());
        EXPECT_EQ(wordAtCaret(), place);
        EXPECT_EQ(f.count(QAccessible::TextInserted), 1);
        ASSERT_FALSE(f.said().empty());
        EXPECT_EQ(f.said().back(), QStringLiteral("Frame and fork | Text size %1").arg(pixels));
        EXPECT_EQ(f.focused(), std::vector<QString>{"Frame and fork"});
        EXPECT_EQ(f.keysAt()->object(), p.TextPane()->widget());
        // The focus event is for the text, never the pane.
        for (const QString& name : f.focusEvents()) EXPECT_EQ(name, QStringLiteral("Frame and fork"));
    }
}

TEST(Accessible, ATopicOpenedFromAnotherWindowIsSaidOnItsBoxWhenTheKeysComeBack) {
    KeysFixture f;
    DrawPane& p = f.p();
    // Another window has the keys, as the find box has when its words select a topic.
    QLineEdit other;
    other.show();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    ProcessPending();
    f.on.events.clear();
    ASSERT_TRUE(f.desktop->selectTopic(21));
    ProcessPending();
    EXPECT_EQ(TextRows(p).front(), "Heading 21");
    // The highlight moves on, but what was done waits for the keys.
    for (const QString& w : f.said()) EXPECT_FALSE(w.contains(QStringLiteral("Open:"))) << w.toStdString();
    // Back in the viewer: the pane, then the topic's box, with what was done.
    other.hide();
    QApplication::setActiveWindow(f.app->widget());
    p.widget()->setFocus();
    ProcessPending();
    const std::vector<QString> said = f.said();
    ASSERT_FALSE(said.empty());
    EXPECT_TRUE(said.back().startsWith(QStringLiteral("Spokes | Open: Heading 21"))) << said.back().toStdString();
    EXPECT_EQ(f.focused(), std::vector<QString>{"Spokes"});
}
