// Where a picture named in a guide is on disk.
#pragma once

#include <string>

// Resolves a picture name as stored in a guide: first the name itself, as a
// path from the working folder; then from the folder of the guide, "\"
// separating folders as "/" does; and where that exact name is missing, the
// one entry of its folder that matches without regard to letter case (guides
// written on DOS name ENGINE.BMP for engine.bmp). A name stored in
// Windows-1252 that is found in neither form is looked for again in its
// UTF-8 form (the file was named on a UTF-8 system). Returns the path to open
// (the one beside the guide when none exists).
std::string ResolvePictureName(const std::string& guidePath, const std::string& name);

// The same lookup without the working folder: the name is taken from the
// guide's folder only (an absolute name stays absolute). What a guide names
// then means the same wherever the command runs.
std::string ResolvePictureBesideGuide(const std::string& guidePath, const std::string& name);

// True when path exists and its real path (every symbolic link resolved)
// lies outside the folder tree of the guide: a picture a guide received from
// someone else names from the reader's own files.
bool PictureOutsideGuideFolder(const std::string& guidePath, const std::string& path);
