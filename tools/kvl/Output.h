// Temporary files and folders of kvl: named so that kvl knows its own, and
// removed by the next run when a killed one left them behind.
#pragma once

#include <string>

// A template for mkstemp or mkdtemp beside path: ".NAME.kvl-tmp-PID-XXXXXX"
// in path's folder, NAME being path's last part.
std::string TempBeside(const std::string& path);

// Removes what a killed kvl left beside path: entries of its folder named as
// TempBeside names them for path, owned by this user, whose process is gone.
// Nothing else is touched; symbolic links are removed, never followed.
void RemoveStaleTemps(const std::string& path);

// The folder part and the last part of a path ("." and the path when it has
// no folder part).
std::string ParentOf(const std::string& path);
std::string BaseNameOf(const std::string& path);
