// Where the reader has been: the topics selected in this run, across guides,
// for Back and Forward; and the guides opened lately, kept between runs.
#pragma once

#include <QStringList>
#include <cstddef>
#include <string>
#include <vector>

class Navigation {
public:
    struct Place {
        std::string guide;
        int topic;
    };

    // A topic was shown; a new place unless it is where we stand.
    void visited(const std::string& guide, int topic);
    bool canGoBack() const { return at_ > 0 && !places_.empty(); }
    bool canGoForward() const { return at_ + 1 < places_.size(); }
    // The place one step back or forward, which becomes where we stand.
    Place stepBack();
    Place stepForward();

    // The last eight guides opened, newest first.
    static QStringList recentGuides();
    static void rememberGuide(const std::string& guide);
    static void forgetGuides();

private:
    std::vector<Place> places_;
    std::size_t at_ = 0;
};
