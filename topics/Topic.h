#pragma once

#include <cstdint>

// One topic of the open topic file.
struct Topic {
    std::int16_t TopicId;
    std::int16_t TopicChild;   // lowest topic number of its children
    std::int16_t TopicLevel;   // 1, 2 or 3
    std::int16_t TopicParent;  // 0 for none
    std::int16_t TopicColor;   // colour number
    char* TopicFileName;       // picture file name, owned by the topic table
    char* TopicTitle;          // box title, owned by the topic table
};
