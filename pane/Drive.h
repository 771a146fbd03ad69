// Driving the pane as a user's pointer does, through the operations a pointer
// move and a press call: for the desktop layer's keys and find, kvl render,
// the benchmarks and the fuzz targets.
#pragma once

class DrawPane;

// The pointer moved to (x, y).
void PointAt(DrawPane& pane, int x, int y);
// A press and release of the left button at (x, y).
void PressAt(DrawPane& pane, int x, int y);
// Selects a topic as a press on its box does: the normal view again first,
// the boxes laid out if no paint has yet, a third-level topic's strip opened
// by pointing at its parent. False when the topic has no box to press.
bool SelectTopic(DrawPane& pane, int topic);
