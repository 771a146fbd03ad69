// The desktop program's commands: one table gives each its text, its keys,
// when it can run and what it does. The table feeds the window's shortcuts,
// the shortcuts of the menu bar's items, the keys of the pane and the context
// menu.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class QKeyEvent;
class QMenu;
class QPoint;
class QWidget;
class zMenu;

struct Command {
    enum Scope {
        Window,  // a shortcut anywhere in the main window
        Pane,    // a key while the pane has the focus
    };
    QString text{};  // as the context menu shows it; empty: not in the context menu
    QList<QKeySequence> keys{};
    Scope scope = Window;
    std::function<bool()> enabled{};  // empty: always
    std::function<void()> run{};
    int menuId = 0;  // the menu bar item whose shortcut this gives, or 0
    // A submenu in the context menu instead of an item (its items built when it opens).
    std::function<void(QMenu*)> submenu{};
};

class CommandSet {
public:
    // Installs the window-level shortcuts on window and the menu items' shortcuts on bar.
    CommandSet(std::vector<Command> table, QWidget* window, zMenu* bar);
    // Runs the first command of the pane key of an event that can run now;
    // false when the table names no such key.
    bool key(const QKeyEvent* event) const;
    // The context menu at a global position.
    void contextMenu(QWidget* parent, const QPoint& global) const;
    const std::vector<Command>& table() const { return table_; }

private:
    std::vector<Command> table_;
};
