#pragma once

#include <cstdint>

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
