// The main frame: menu bar, icon, caption and the one display pane.
#pragma once

#include "toolkit/zWindow.h"

class DrawPane;

class DrawApp : public zAppFrame {
public:
    DrawApp(zWindow* dad, zSizer* s, std::uint32_t _style, const char* title);
    ~DrawApp() override;
    // File/Open.
    int showForm(zEvent* Ev);

    // The one way a guide is opened, for File/Open, the command line, drops,
    // recent guides, Back and Forward: the caption becomes the file's path
    // and the pane reads it; the pane is painted when the loop comes to it,
    // or at once (as a return from the history does).
    enum class Paint { Later, Now };
    void OpenGuide(const zString& file, Paint when = Paint::Later);

    DrawPane* image = nullptr;

    // The program's main frame: the first one built, while it lives.
    static DrawApp* Main() { return main_; }

private:
    static inline DrawApp* main_ = nullptr;
};

// Command ids of the menu bar.
enum {
    kMenuBar = 1001,
    kCmdOpen = 1000,
    kCmdNormalImage = 1002,
    kCmdExpandImage = 1003,
    kCmdWhereBeen = 1007,
    kCmdMainMenu = 1008,
    kAppIcon = 1005,
};
