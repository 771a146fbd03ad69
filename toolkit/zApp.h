// The application object: process start-up and the event loop.
#pragma once

class zApp {
public:
    // The program's main routine, called once after start-up.
    void main();
    // Runs the event loop until the application quits.
    static void go();
};

// Builds the application object on Qt and calls zApp::main; returns the exit status.
int zAppRun(int argc, char** argv);
// What must be set before the application object exists (the scale's rounding).
void zAppBeforeStart();
// For the tests and the tools: one device pixel per logical pixel, whatever
// the environment asks (pixels of a render are then the arithmetic's own).
void zAppPrepareEnvironment();
