#pragma once

#include <string>
#include <vector>

// kvl render: the viewer's pane, offscreen, as a PNG.
int Render(const std::vector<std::string>& args);
