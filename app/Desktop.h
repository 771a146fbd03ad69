// What a desktop program offers beyond the viewer's own menu and pointer:
// opening a guide from outside (command line, drop), the keyboard, a
// context menu, finding a topic by its words, back and forward through the
// topics selected, copying the text, recent guides. Every command here works
// through the operations a press, a pointer move or a menu command calls.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

class DrawApp;
class DrawPane;
class QAction;
class QDialog;

class Desktop : public QObject {
public:
    explicit Desktop(DrawApp* frame);
    ~Desktop() override;

    // Opens a guide as File/Open with that file does. A file that cannot be
    // read leaves the window as a cancelled File/Open does and says why.
    bool openGuide(const QString& path);

    struct Hit {
        int topic;
        QString title;
        QString context;  // the line of text around the first match
    };
    // The topics of the open guide whose title or text hold every word.
    std::vector<Hit> find(const QString& words);
    // Opens the find box.
    void findTopic();
    // Selects a topic exactly as a press on its box does (its parent's strip
    // opened first for a third-level topic).
    bool selectTopic(int topic);

    // Through the topics selected in this run, across guides.
    void back();
    void forward();
    // The text pane's selection, or all its text, to the clipboard.
    void copyText();
    // The last eight guides opened, newest first.
    QStringList recentGuides() const;
    // The folder of the sample guides that came with the program, if any.
    static QString samplesFolder();

    QDialog* findBox() const { return findBox_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Place {
        std::string guide;
        int topic;
    };
    bool key(int key, Qt::KeyboardModifiers modifiers);
    void moveHighlight(int key);
    void contextMenu(const QPoint& global);
    // Records the topic now shown, when a selection changed it.
    void observe();
    void remember(const std::string& guide);
    void go(std::size_t index);
    const std::map<int, std::string>& texts();

    DrawApp* frame_;
    DrawPane* pane_;
    std::vector<Place> visited_;
    std::size_t at_ = 0;
    bool navigating_ = false;
    std::string lastGuide_;
    int lastTopic_ = -1;
    std::string textsOf_;
    std::map<int, std::string> texts_;  // topic number -> heading and text, as stored
    QDialog* findBox_ = nullptr;
};
