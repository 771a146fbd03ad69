/*
 * Turns raw text bytes into the string Qt draws, one character per byte, through a 256-entry table
 * built on the first call.
 */
#include "toolkit/Charset.h"

namespace {

struct ShownTable {
    QChar chars[256];
    ShownTable() {
        for (int b = 0; b < 256; ++b) {
            const char16_t u = Cp1252ToUnicode(static_cast<unsigned char>(b));
            const bool blank = u == 0 || u < 0x20 || u == 0x7F || u == 0xAD;
            chars[b] = blank ? QChar(u' ') : QChar(u);
        }
    }
};

}  // namespace

QString ShownText(const char* bytes, int n) {
    static const ShownTable table;
    QString s(n, Qt::Uninitialized);
    QChar* out = s.data();
    // Without the cast, bytes from 0x80 up would give negative indexes where char is signed.
    for (int i = 0; i < n; ++i) out[i] = table.chars[static_cast<unsigned char>(bytes[i])];
    return s;
}

