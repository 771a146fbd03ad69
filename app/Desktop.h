// What a desktop program offers beyond the viewer's own menu and pointer:
// opening a guide from outside (command line, drop), the keyboard, a context
// menu, finding a topic by its words, back and forward through the topics
// selected, copying the text, recent guides, the library of every guide.
// Every command works through the operations a press, a pointer move or a
// menu command calls; what the pane shows is learnt from its reports, never
// read from its fields.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "app/Find.h"
#include "app/Navigation.h"
#include "pane/PaneReport.h"

class DrawApp;
class DrawPane;
class LibraryWindow;
class QDialog;

class Desktop;
// The desktop layer for the program's frame, with the guide named on the
// command line (if any) opened as File/Open opens it.
Desktop* StartDesktop(DrawApp* frame, const QStringList& guides);

class Desktop : public QObject {
public:
    explicit Desktop(DrawApp* frame);
    ~Desktop() override;

    // Opens a guide as File/Open with that file does. A file that cannot be
    // read leaves the window as a cancelled File/Open does and says why.
    bool openGuide(const QString& path);

    using Hit = Finder::Hit;
    // The topics of the open guide whose title or text hold every word.
    std::vector<Hit> find(const QString& words) { return finder_.find(words, shown_); }
    // Opens the find box.
    void findTopic();
    // Selects a topic exactly as a press on its box does.
    bool selectTopic(int topic);

    // Through the topics selected in this run, across guides.
    void back();
    void forward();
    // The text pane's selection, or all its text, to the clipboard.
    void copyText();
    // The text pane's size one step larger (1), smaller (-1) or back to the standard size (0); kept for the next start.
    void sizeText(int step);
    // The last eight guides opened, newest first.
    QStringList recentGuides() const { return Navigation::recentGuides(); }
    // The folder of the sample guides that came with the program, if any.
    static QString samplesFolder();

    // Opens the library window.
    void showLibrary();
    // Opens a guide (unless it is the one shown) and selects a topic in it as
    // Find does, the words marked in its text; topic 0 opens the guide alone.
    bool openAt(const QString& guide, int topic, const QStringList& words);

    QDialog* findBox() const { return finder_.box(); }
    LibraryWindow* libraryWindow() const { return library_; }
    const CommandSet& commands() const { return *commands_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<Command> commandTable();
    // What the pane reported.
    void shown(unsigned changes, const PaneReport& report);
    void go(const Navigation::Place& place);
    // The keys of the box column.
    void moveHighlight(int key);
    void pressHighlighted();
    // The keys of Where Been: the focus frame from cell to cell, Return to its topic.
    void moveWhereFocus(int key);
    void pressWhereFocus();
    // F10: the menu bar's first menu opened, for the arrows to go on from.
    void openMenuBar();
    // A command of the menu bar, as its menu item runs it.
    void menuCommand(int id);
    bool normalView() const { return shown_.view == PaneView::Normal; }
    // Whether a guide can be opened; if not, says why as File/Open would.
    bool openable(const QString& path);
    // A message box over the window, once no other box is up.
    void say(const QString& message);
    // The context menu of a right press: opened once the release is delivered.
    void menuAfterRelease();

    DrawApp* frame_;
    DrawPane* pane_;
    PaneReport shown_;
    Finder finder_;
    Navigation navigation_;
    bool navigating_ = false;
    QStringList unsaid_;
    std::vector<std::string> unremembered_;  // guides opened before the first paint
    std::unique_ptr<CommandSet> commands_;
    std::unique_ptr<QObject> releaseWatch_;
    bool menuPending_ = false;
    LibraryWindow* library_ = nullptr;  // the frame's child, made when first opened
};
