// The character set of the text the viewer draws: every byte is one character
// of Windows-1252 (topics/Cp1252.h holds the conversions); here what Qt draws.
#pragma once

#include <QString>

#include "topics/Cp1252.h"

// Bytes as drawn: one character per byte. A control byte, an undefined byte
// and the soft hyphen, which fonts draw with no width, are one blank each.
QString ShownText(const char* bytes, int n);
