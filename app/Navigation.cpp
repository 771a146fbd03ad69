/*
 * Keeps a list of visited places with an index to the current one, and a list of recent guides in
 * the settings. Stepping only moves the index, while a new visit cuts off what lay ahead of it.
 * Both steps read the current place, so one must have been visited first.
 */
#include "app/Navigation.h"

#include <QFile>
#include <QFileInfo>

#include "toolkit/Settings.h"
#include "toolkit/zDialogs.h"

namespace {
constexpr int kRecentGuides = 8;
const char* const kRecentKey = "recentGuides";
}  // namespace

void Navigation::visited(const std::string& guide, int topic) {
    // Reporting the place just stepped to changes nothing, so the places ahead survive.
    if (!places_.empty() && places_[at_].guide == guide && places_[at_].topic == topic) return;
    // With A, B, C and the index on B, visiting D leaves A, B, D.
    if (!places_.empty()) places_.resize(at_ + 1);
    places_.push_back({guide, topic});
    at_ = places_.size() - 1;
}

Navigation::Place Navigation::stepBack() {
    if (canGoBack()) --at_;
    return places_[at_];
}

Navigation::Place Navigation::stepForward() {
    if (canGoForward()) ++at_;
    return places_[at_];
}

QStringList Navigation::recentGuides() { return ViewerSettings()->value(QLatin1String(kRecentKey)).toStringList(); }

void Navigation::forgetGuides() { ViewerSettings()->remove(QLatin1String(kRecentKey)); }

void Navigation::rememberGuide(const std::string& guide) {
    const QString path = QFile::decodeName(guide.c_str());
    const auto settings = ViewerSettings();
    QStringList recent = settings->value(QLatin1String(kRecentKey)).toStringList();
    // Removing first moves a known guide to the front without a duplicate.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentGuides) recent.removeLast();
    settings->setValue(QLatin1String(kRecentKey), recent);
    // The open dialog starts in the folder of the guide opened last.
    zFileOpenForm::startIn(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString());
}
