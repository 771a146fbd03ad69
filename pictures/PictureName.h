// Where a picture named in a guide is on disk.
#pragma once

#include <string>

// Resolves a picture name as stored in a guide: a relative name is taken from
// the folder of the guide, "\" separates folders as "/" does, and where the
// exact name is missing, the one entry of its folder that matches without
// regard to letter case is taken (guides written on DOS name ENGINE.BMP for
// engine.bmp). Returns the path to open; it may not exist.
std::string ResolvePictureName(const std::string& guidePath, const std::string& name);
