// Dropping the pointer and key input that is pending at a given moment.
#pragma once

// Drops every pointer and key event that the event loop delivers until it has
// worked through what was already queued; nothing else (paints, close
// requests, timers) is touched.
void zDropPendingInput();
