// The application object: process start-up and the event loop.
#pragma once

class zApp {
public:
    // The program's main routine, called once after start-up.
    void main();
    // Runs the event loop until the application quits.
    static void go();
};

// What must be set before the application object exists (the scale's rounding).
void zAppBeforeStart();
// For the tests and the tools: one device pixel per logical pixel, whatever
// the environment asks (pixels of a render are then the arithmetic's own).
void zAppPrepareEnvironment();
