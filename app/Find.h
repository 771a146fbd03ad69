// Finding a topic by the words of its title or text, and the find box.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pane/PaneReport.h"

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
    // Each topic's heading and text as stored, read again whenever the file changed.
    const std::map<int, std::string>& texts(const std::string& guide);

    std::string textsOf_;
    long long textsSize_ = -1;
    long long textsTime_ = -1;
    std::map<int, std::string> texts_;
    QDialog* box_ = nullptr;
};
