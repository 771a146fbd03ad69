// The character set of guides: every byte is one character of Windows-1252,
// the 8-bit set of the machines guides were written on. Free of Qt, so that
// the guide module, the library and kvl's lean front read it too.
#pragma once

#include <string>
#include <string_view>

// The Unicode character of a Windows-1252 byte; 0 for the five bytes the set
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char16_t Cp1252ToUnicode(unsigned char byte);

// The byte of a character in Windows-1252; -1 when the set cannot hold it.
int UnicodeToCp1252(char32_t c);

// Windows-1252 bytes as UTF-8 (an undefined byte becomes U+FFFD).
std::string Cp1252ToUtf8(std::string_view bytes);

// Text made safe to print on a terminal: control characters (C0 but for the
// line end and TAB, DEL, and C1) are written as \xNN, so that a name or a
// title read from a guide cannot move the cursor, erase lines or retitle the
// window. Valid UTF-8 is kept; a byte that is not part of valid UTF-8 is
// taken as Windows-1252, the guides' character set.
std::string TerminalSafe(std::string_view text);
