// Where a picture named in a guide is on disk.
#pragma once

#include <string>

// Resolves a picture name as stored in a guide: first the name itself, as a
// path from the working folder; then from the folder of the guide, "\"
// separating folders as "/" does; and where that exact name is missing, the
// one entry of its folder that matches without regard to letter case (guides
// written on DOS name ENGINE.BMP for engine.bmp). Returns the path to open
// (the one beside the guide when none exists).
std::string ResolvePictureName(const std::string& guidePath, const std::string& name);
