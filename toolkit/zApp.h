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
// Qt set-up shared by the viewer and the tests: scale factors off, the project's fonts.
void zAppPrepareEnvironment();
