#pragma once

#include <cstdint>

#include "toolkit/zTypes.h"

// One laid-out box of the box column. The two strings are borrowed from the topic table.
struct Box {
    std::int16_t BoxXl;
    std::int16_t BoxXr;
    std::int16_t BoxYt;
    std::int16_t BoxYb;
    std::int16_t BoxId;
    std::int16_t BoxColor;
    char* BoxFileName;
    char* BoxTitle;
};

// Line height of box titles.
extern std::int16_t cyChar;

class DrawPane;
struct zColor;

// The fill colour a colour number selects: the pane's colour field and its name.
// Numbers 13 to 22 repeat 3 to 12; every other number is white.
struct BoxColour {
    const char* name;
    zColor DrawPane::*field;
};
const BoxColour& BoxColourFor(std::int16_t number);

// The pane's colour fields with the values a new pane gives them: the one
// place the colours are written down.
struct PaneColourValue {
    zColor DrawPane::*field;
    std::uint8_t red, green, blue;
};
inline constexpr int kPaneColourCount = 20;
// The 20 of them, in the order the pane declares its colours.
const PaneColourValue* PaneColourValues();
// The fill a colour number gives on a new pane, with no pane needed (for the
// tools, the site and the book).
zColor BoxFillRgb(std::int16_t number);
