/*
 * Converts between Windows-1252 bytes, Unicode code points and UTF-8, and makes text in either
 * encoding printable on a terminal. One table serves both directions, with 0 marking the bytes
 * that have no character. The terminal path tries UTF-8 at each position and falls back to a
 * single Windows-1252 byte, so text that mixes the two still comes out as UTF-8.
 */
#include "topics/Cp1252.h"

namespace {

// 0x80 to 0x9F; the rest of the set is Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

char16_t Cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
    return byte;
}

// Gives -1 when no byte stands for c. That includes code points 0x80 to 0x9F, which the table does
// not hold as values.
int UnicodeToCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] != 0 && kHigh[i] == c) return 0x80 + i;
    }
    return -1;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        char32_t u = Cp1252ToUnicode(b);
        // A zero from a non-zero byte is a gap in the table; a real NUL byte stays NUL.
        if (u == 0 && b != 0) u = 0xFFFD;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Three bytes are enough, as no table value exceeds 0xFFFF: 0x80 becomes 0x20AC,
            // written E2 82 AC.
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

namespace {

// The length of the valid UTF-8 sequence at text[i] and its code point; 0
// when the bytes there are not one.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    std::size_t n;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below its minimum of 0x80), surrogates and
    // values past the end of Unicode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void AppendEscaped(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = Utf8Sequence(text, i, cp);
        if (n == 0) {
            // Not UTF-8: a Windows-1252 byte, shown as its character where it has one.
            const unsigned char byte = static_cast<unsigned char>(text[i]);
            // The byte is at least 0x80 here, since ASCII always decodes, so u is either 0 or a
            // non-control character.
            const char32_t u = Cp1252ToUnicode(byte);
            if (u == 0) {
                AppendEscaped(out, byte);
            } else {
                out += Cp1252ToUtf8(std::string_view(text.data() + i, 1));
            }
            // Skips one byte only, so E2 41 gives U+00E2 and then still reads the A.
            ++i;
            continue;
        }
        // Newline and tab pass through; ESC becomes the four characters \x1b.
        const bool control = (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7F && cp <= 0x9F);
        if (control) {
            // A C1 character is escaped as its code point, as one byte.
            AppendEscaped(out, static_cast<unsigned char>(cp));
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}
