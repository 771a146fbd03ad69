// Finding a topic by the words of its title or text, and the find box.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "pane/PaneReport.h"
#include "topics/GuideFormat.h"

class QDialog;
class QWidget;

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
