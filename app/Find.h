// Finding a topic by the words of its title or text, and the find box.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "pane/PaneReport.h"
#include "topics/GuideFormat.h"

class QDialog;
class QListWidget;
class QWidget;

// Moves Up and Down from a words field (the object it filters) to the list
// of hits the function gives.
class ListArrows : public QObject {
public:
    ListArrows(QObject* parent, std::function<QListWidget*()> list) : QObject(parent), list_(std::move(list)) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<QListWidget*()> list_;
};

class Finder {
public:
    struct Hit {
        int topic;
        QString title;
        QString context;  // the line of text around the first match
    };

    // The topics of the guide reported whose title, heading or text hold every word.
    std::vector<Hit> find(const QString& words, const PaneReport& shown);
    // Shows the find box over parent; a chosen hit goes to select with the words searched.
    void showBox(QWidget* parent, std::function<const PaneReport&()> shown,
                 std::function<void(int, const QStringList&)> select);
    // The words of a search, lower case.
    static QStringList words(const QString& text);
    QDialog* box() const { return box_; }

private:
    guide::TextsCache texts_;
    QDialog* box_ = nullptr;
};
