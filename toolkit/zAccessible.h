// What a pane shows, told to assistive technology (screen readers, magnifiers,
// the desktop's accessibility bus): the pane's program describes the things it
// has drawn (a role, a name, a rectangle, states, a default action) and says
// when they changed; the accessible interfaces here answer from that
// description and send the events a screen reader follows.
#pragma once

#include <QAccessible>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QAccessibleInterface;
class QWidget;
class zPane;
class zTextPane;

// One thing a pane shows.
struct zAccessibleItem {
    int key = 0;  // the same thing keeps its key from one description to the next
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QRect rect;            // in pane pixels
    bool focused = false;  // the pane's active child: where the keys act
    bool selected = false;
    bool selectable = false;
    std::function<void()> press;  // the default action, if there is one
};

// A grid of cells covering the pane.
struct zAccessibleTable {
    bool shown = false;
    int key = 0;
    QString name;
    QRect rect;  // in pane pixels
    int rows = 0, columns = 0;
    std::vector<zAccessibleItem> cells;  // row by row
};

// Everything the pane shows, in reading order: its items, the table, the text pane.
struct zAccessibleScene {
    QString name;
    QString description;
    std::vector<zAccessibleItem> items;
    zAccessibleTable table;
    zTextPane* text = nullptr;
    QString textName;
};

// True while assistive technology listens (the accessibility bus is up, or a
// test installed its own handler and switched it on): describing costs nothing otherwise.
bool zAccessibleActive();

// The pane now shows this. Sends what changed: the focus moved to another
// item, items came or went, selection states, and, with newText, the text
// pane's new content. An announcement (what the change did: a topic opened,
// the picture expanded) is spoken where the keys are: it is sent as a new
// description of the focused box, cell, text or pane.
void zAccessibleUpdate(zPane* pane, zAccessibleScene scene, bool newText, const QString& announcement = {});

// An object's description: the announcement while one is sent for it.
QString zAccessibleSaying(const QAccessibleInterface* iface, const QString& description);

// What the pane was last described as no longer holds (nobody listened while
// it changed): the next question asks the pane afresh (zPane::accessibleRefresh).
void zAccessibleForget(zPane* pane);

// For the toolkit's windows: a pane and a text pane make themselves known, so
// that their accessible interfaces are the ones below.
void zAccessibleAddPane(zPane* pane, QWidget* widget);
void zAccessibleRemovePane(zPane* pane);
void zAccessibleAddTextPane(zTextPane* text, QWidget* widget);
// The text pane's interface (zTextPane.cpp).
QAccessibleInterface* zTextPaneAccessible(zTextPane* text, QWidget* widget);
