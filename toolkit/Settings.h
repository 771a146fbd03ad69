// Where the viewer keeps what it remembers between runs.
#pragma once

#include <QSettings>
#include <memory>

// The viewer's own settings (recent guides, the text size): one file in the
// user's configuration folder, korval/korval.conf.
std::unique_ptr<QSettings> ViewerSettings();
// What Qt's own dialogs store about themselves (the file dialog's sidebar,
// history and column widths) goes to a file of the viewer's, never to the one
// that every Qt program of the user shares.
void KeepQtSettingsPrivate();
