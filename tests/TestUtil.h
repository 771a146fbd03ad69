// Helpers shared by the tests: guide files, a pane of an exact size, and
// answering modal dialogs as a user would.
#pragma once

#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DrawApp.h"
#include "pane/DrawPane.h"

// A folder for the files one test writes; removed with it.
class TempFolder {
public:
    TempFolder();
    std::string path(const std::string& name) const;
    // Writes bytes as they are.
    std::string writeRaw(const std::string& name, const std::string& bytes) const;
    // Writes plain guide text scrambled, as a topic file holds it.
    std::string writeGuide(const std::string& name, const std::string& plain) const;

private:
    QTemporaryDir dir_;
};

// Plain guide text from lines: each line gets an LF, the end marker follows.
std::string GuideText(const std::vector<std::string>& lines);

// Runs the event loop until pred holds or the timeout passes; true if it held.
bool ProcessUntil(const std::function<bool()>& pred, int timeoutMs = 3000);
// Runs the event loop until nothing is left to do right now.
void ProcessPending();

// Answers the next modal dialog: presses the message box's button, or types a
// path into the file dialog (an empty path cancels). A dialog still open after
// 3 s is rejected so a failing test cannot hang.
// The dialog's title goes to seenTitle, a message box's text to seenText, when given.
void AnswerNextModal(const std::string& filePath = std::string(), QString* seenTitle = nullptr,
                     QString* seenText = nullptr);
// Chooses the item of that text in the next popup menu once it is up (it
// must be enabled); a popup not up within 3 s, or one without the item, fails
// the test and is closed so that the test cannot hang.
void ChooseFromNextPopup(const QString& text);
// prefix, the number, suffix. (Built by appending: GCC 12 at -O2 warns
// falsely about a literal put before a number's string with +.)
std::string Numbered(const char* prefix, int number, const char* suffix);

// A right click at a point of a widget, as Qt delivers one from the window
// system: the press, the context-menu event made of it, the release.
void RightClick(QWidget* w, QPoint at);

// A frame holding one DrawPane of exactly w x h pixels, shown, with its first
// paint (and its notice) done.
class PaneFixture {
public:
    PaneFixture(int w, int h);
    ~PaneFixture();
    DrawPane& pane() { return *pane_; }
    zAppFrame& frame() { return *frame_; }
    // The pane's surface as the user sees it.
    QImage pixels() { return pane_->canvas()->surface().copy(); }
    // Opens a guide as File/Open does and runs the repaint that follows.
    void open(const std::string& path);
    void resize(int w, int h);
    // Pointer input through Qt, in pane pixels.
    void move(int x, int y);
    void press(int x, int y);
    void release(int x, int y);
    void click(int x, int y);

private:
    std::unique_ptr<zAppFrame> frame_;
    DrawPane* pane_ = nullptr;
};

// The rows of the pane's text pane, or none.
std::vector<std::string> TextRows(DrawPane& pane);
// Pads s with blanks to n characters.
std::string Padded(const std::string& s, std::size_t n = 52);
// Number of pixels of colour c inside rect r of img.
int CountColor(const QImage& img, const QRect& r, QRgb c);

// A program run to its end: its exit status (-1 when it crashed) and what it printed.
struct ProcessRun {
    int status;
    std::string out, err;
};
ProcessRun RunCommand(const QString& program, const QStringList& args);
// kvl run as an author runs it.
using KvlRun = ProcessRun;
ProcessRun Kvl(const QStringList& args);
