// Timestamps of the start, for finding where the time to the first frame
// goes. With KORVAL_TRACE_START=FILE each mark appends a line "MS NAME" to
// FILE: milliseconds since KORVAL_TRACE_T0 (a CLOCK_MONOTONIC time in
// nanoseconds, set by whoever started the program, the desktop benchmark's
// watcher among them) or, without it, since the first mark. Without the
// variable a mark costs one test of a flag.
#pragma once

void StartMark(const char* name);
