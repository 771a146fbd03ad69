#include "app/Commands.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include "toolkit/zWindow.h"

namespace {
bool Enabled(const Command& c) { return !c.enabled || c.enabled(); }
}  // namespace

CommandSet::CommandSet(std::vector<Command> table, QWidget* window, zMenu* bar) : table_(std::move(table)) {
    for (const Command& c : table_) {
        if (c.scope != Command::Window || c.keys.isEmpty()) continue;
        auto* a = new QAction(window);
        a->setShortcuts(c.keys);
        a->setShortcutContext(Qt::WindowShortcut);
        if (c.menuId != 0) {
            // A menu bar item's key runs the item's own handler; the item
            // itself carries no shortcut, so the menu shows its text alone.
            QObject::connect(a, &QAction::triggered, window, [item = bar->action(c.menuId)] { item->trigger(); });
        } else {
            QObject::connect(a, &QAction::triggered, window, [run = c.run, enabled = c.enabled] {
                if (!enabled || enabled()) run();
            });
        }
        window->addAction(a);
    }
}

bool CommandSet::key(const QKeyEvent* event) const {
    // The pane's keys are the same from the keypad and with Shift held.
    const QKeySequence pressed(QKeyCombination(event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier),
                                               static_cast<Qt::Key>(event->key())));
    // The first command of the key that can run now runs; a key the table
    // names is the pane's even when none of its commands can run.
    bool named = false;
    for (const Command& c : table_) {
        if (c.scope != Command::Pane || !c.keys.contains(pressed)) continue;
        named = true;
        if (Enabled(c)) {
            c.run();
            return true;
        }
    }
    return named;
}

void CommandSet::contextMenu(QWidget* parent, const QPoint& global) const {
    QMenu menu(parent);
    for (const Command& c : table_) {
        if (c.text.isEmpty()) continue;
        if (c.submenu) {
            QMenu* sub = menu.addMenu(c.text);
            c.submenu(sub);
            sub->setEnabled(Enabled(c) && !sub->isEmpty());
            continue;
        }
        QAction* a = menu.addAction(c.text, c.run);
        a->setEnabled(Enabled(c));
    }
    menu.exec(global);
}
