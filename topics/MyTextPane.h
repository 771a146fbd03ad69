#pragma once

#include "toolkit/zTextPane.h"

// The text pane of the current topic: 80 columns, a vertical scroll bar.
class MyTextPane : public zTextPane {
public:
    MyTextPane(zWindow* dad, zSizer* s, std::uint32_t style_, std::int16_t numrows);
    ~MyTextPane() override;
};
