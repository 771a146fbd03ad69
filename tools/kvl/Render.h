#pragma once

#include <string>
#include <vector>

// kvl render: the viewer's pane, offscreen, as a PNG.
int Render(const std::vector<std::string>& args);

// Writes the whole file or nothing: a temporary file beside it, then a rename.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string& error);
