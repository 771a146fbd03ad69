/*
 * Builds the main window with its menu bar and drawing pane, and puts guides into that pane. A
 * file chosen in the dialog and one handed over by Desktop both end in OpenGuide, which sets the
 * caption, clears the pane for the file and then paints it or marks it dirty. OpenGuide does not
 * check the file itself; showForm does so before calling it.
 */
#include "app/DrawApp.h"

#include "pane/DrawPane.h"
#include "toolkit/StartTrace.h"
#include "toolkit/zApp.h"
#include "toolkit/zDialogs.h"
#include "topics/GuideFormat.h"

void zApp::main() {
    zSizer* sizer = new zSizer;
    DrawApp* appWin = new DrawApp(nullptr, sizer, WS_OVERLAPPEDWINDOW, "KORVAL (R)");
    StartMark("frame built");
    appWin->show(SW_SHOWMAXIMIZED);
    StartMark("frame shown");
    go();
    delete appWin;
}

DrawApp::DrawApp(zWindow* dad, zSizer* s, std::uint32_t _style, const char* title)
    : zAppFrame(dad, s, _style, title) {
    menu(new zMenu(this, zResId(kMenuBar)));
    StartMark("menu bar built");
    menu()->setCommand(this, &DrawApp::showForm, kCmdOpen);
    image = new DrawPane(this, new zSizeWithParent, 0);
    image->show(SW_SHOWNORMAL);
    StartMark("pane built");
    // These commands are bound to the pane itself, so it has to exist first; Open is the frame's
    // own.
    menu()->setCommand(image, &DrawPane::MakeImageNormal, kCmdNormalImage);
    menu()->setCommand(image, &DrawPane::MakeImageExpand, kCmdExpandImage);
    menu()->setCommand(image, &DrawPane::WhereBeen, kCmdWhereBeen);
    menu()->setCommand(image, &DrawPane::MainMenu, kCmdMainMenu);
    zIcon MyIcon{zResId(kAppIcon)};
    setIcon(&MyIcon);
    if (main_ == nullptr) main_ = this;
}

void DrawApp::OpenGuide(const zString& file, Paint when) {
    caption(file);
    image->ClearPane(file);
    // Desktop selects a topic as soon as this returns, so it asks for Now.
    if (when == Paint::Now) {
        image->draw(nullptr);
    } else {
        image->canvas()->setDirty(1);
    }
}

DrawApp::~DrawApp() {
    // A later frame leaves main_ alone, since the constructor sets it only while null.
    if (main_ == this) main_ = nullptr;
    delete image;
    image = nullptr;
}

int DrawApp::showForm(zEvent*) {
    zString NewFileName;
    static const char* const filters[] = {"KORVAL Directories", "*.kvl", nullptr, nullptr};
    auto* tmp = new zFileOpenForm(this, "Select File", nullptr, filters);
    // A rejected file never reaches ClearPane, so the pane keeps its guide.
    if (tmp->completed() && guide::HoldsTopicTable(tmp->name())) {
        NewFileName = tmp->name();
        OpenGuide(NewFileName);
    } else {
        caption("zApp FileOpen (No file)");
        if (tmp->completed()) {
            // A file that is no guide would show as an empty window, as if it
            // had opened: the window stays as on Cancel, and says why.
            const std::string message = tmp->name() + " cannot be opened: it holds no topic table.";
            zMessage(this, message.c_str(), "KORVAL (R)", 0);
        }
    }
    delete tmp;
    return 1;
}
