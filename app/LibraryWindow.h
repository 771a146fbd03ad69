// The library window: the guides of the library's folders, each with a
// small cover, and one search field over all of them. Indexing runs on a
// thread of its own, with its own database connection, reporting progress
// to the window; searches run here, on the window's connection (the
// database's WAL mode lets both work at once).
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "library/Library.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

class LibraryWindow : public QDialog {
public:
    // A chosen hit: the guide, the topic's number, the words searched.
    using OpenFn = std::function<void(const QString& guide, int topic, const QStringList& words)>;
    // The library kept at databasePath; its folders are the viewer's settings'.
    LibraryWindow(QWidget* parent, std::string databasePath, OpenFn open);
    ~LibraryWindow() override;

    // The library's folders, as kept in the viewer's settings.
    static QStringList folders();
    // Adds a folder (as the library names it) and indexes it; false when it is no folder.
    bool addFolder(const QString& folder);
    // Takes a folder out of the library, its guides with it.
    void removeFolder(const QString& folder);
    // Brings the library up to date with its folders, in the background.
    void refresh();
    // Whether an indexing run is going on.
    bool indexing() const { return worker_.joinable(); }
    // The most hits a search lists.
    static constexpr int kMaxHits = 200;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void search(const QString& text);
    void showGuides();
    void choose();
    void indexed(const library::IndexSummary& sum, const QString& error);
    void progress(int done, int total);
    void stopWorker();

    std::string databasePath_;
    OpenFn open_;
    std::unique_ptr<library::Database> db_;
    QString dbError_;
    QLineEdit* words_;
    QStackedWidget* pages_;
    QListWidget* guides_;
    QListWidget* hits_;
    QListWidget* folders_;
    QPushButton* add_;
    QPushButton* remove_;
    QProgressBar* progress_;
    QLabel* status_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    bool again_ = false;  // a run was asked for while one was going on
};
