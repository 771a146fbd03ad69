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
