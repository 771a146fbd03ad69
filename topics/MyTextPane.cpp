/*
 * Constructs the topic's text pane, adding WS_VSCROLL to whatever style the caller passes.
 */
#include "topics/MyTextPane.h"

MyTextPane::MyTextPane(zWindow* dad, zSizer* s, std::uint32_t style_, std::int16_t numrows)
    : zTextPane(dad, s, style_ | WS_VSCROLL, numrows, 80) {
    scrollLimits(0, 30);
}

MyTextPane::~MyTextPane() = default;
