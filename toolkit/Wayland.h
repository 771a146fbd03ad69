// What the toolkit layer asks of a Wayland compositor directly, where Qt gives
// no answer of its own. Every call does nothing (or answers false) on other
// platforms.
#pragma once

namespace wayland {

// The program runs on Qt's Wayland platform: a compositor manages its windows
// (places them, maximises and restores them).
bool Running();

// Handles every event the compositor sent to this program before the call,
// dropping the pointer and key input among them, so that input the user gave
// while the program was busy has no effect. The caller has an event filter in
// place that drops Qt's input events; this call makes sure those still on
// their way reach it. boundMs bounds the wait when the compositor does not
// answer.
void DropInputInFlight(int boundMs);

}  // namespace wayland
