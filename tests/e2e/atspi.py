#!/usr/bin/python3
# Reads the viewer as a screen reader does, over the accessibility bus (AT-SPI).
# Usage: atspi.py WHAT [ARG]; waits up to 10 s for an answer, exits 1 without one.
#   titles            the names of the boxes on screen, one a line
#   focused           the name of the box or cell that has the focus
#   text              the text pane's text
#   cells             the names of Where Been's filled cells, one a line (needs the grid shown)
#   picture           the picture's name and description
import sys
import time

import pyatspi


def viewer():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "korval":
            return app
    return None


def find(node, test, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if test(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), test, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def pane():
    return find(viewer(), lambda n: n.getRoleName() == "panel" and n.description == "Topic guide")


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)] if node is not None else []


def answer(what):
    p = pane()
    if p is None:
        return None
    if what == "titles":
        names = [c.name for c in children(p) if c.getRoleName() == "push button"]
        return "\n".join(names) if names else None
    if what == "focused":
        for c in children(p) + [cell for t in children(p) if t.getRoleName() == "table" for cell in children(t)]:
            if c.getState().contains(pyatspi.STATE_FOCUSED):
                return c.name
        return None
    if what == "text":
        t = find(p, lambda n: n.getRoleName() == "text")
        return t.queryText().getText(0, -1) if t is not None else None
    if what == "cells":
        table = find(p, lambda n: n.getRoleName() == "table")
        if table is None:
            return None
        grid = table.queryTable()
        if (grid.nRows, grid.nColumns) != (5, 7):
            return None
        names = [grid.getAccessibleAt(r, c).name for r in range(5) for c in range(7)]
        return "\n".join(n for n in names if n)
    if what == "picture":
        pic = find(p, lambda n: n.getRoleName() == "image")
        return pic.name + " | " + pic.description if pic is not None else None
    raise SystemExit("unknown question " + what)


def main():
    what = sys.argv[1]
    until = time.time() + 10
    while time.time() < until:
        try:
            a = answer(what)
        except Exception:
            a = None
        if a:
            print(a)
            return 0
        time.sleep(0.2)
    return 1


if __name__ == "__main__":
    sys.exit(main())
