#include "toolkit/Settings.h"

#include <QStandardPaths>

namespace {
QString ConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/korval");
}
}  // namespace

std::unique_ptr<QSettings> ViewerSettings() {
    return std::make_unique<QSettings>(ConfigFolder() + QStringLiteral("/korval.conf"), QSettings::IniFormat);
}

void KeepQtSettingsPrivate() {
    // Qt's dialogs open QSettings(UserScope, "QtProject"): with this path it
    // is <config>/korval/qt/QtProject.conf. Our own file is named in full and
    // does not move.
    const QString qt = ConfigFolder() + QStringLiteral("/qt");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qt);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qt);
}
