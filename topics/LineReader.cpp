// Reading a topic file line by line, unscrambling each byte by its file offset.
#include "pane/DrawPane.h"
#include "topics/Scramble.h"

void DrawPane::EncryptFileOpen(const char* OurFileName) {
    if (EncryptFileId != nullptr) EncryptFileClose();
    EncryptFileId = std::fopen(OurFileName, "rb");
    EncryptFileUpto = 0;
}

int16 DrawPane::EncryptFileGetline(char* buf, int16 maxbuf) {
    if (maxbuf <= 0) return 0;
    if (EncryptFileId == nullptr) {
        buf[0] = 0;
        return 0;
    }
    for (int16 i = 0; i < maxbuf; ++i) {
        const int stored = std::getc(EncryptFileId);
        if (stored == EOF) {
            // The physical end of the file ends the data like the end marker;
            // a last line without its LF is still handed out whole.
            buf[i] = 0;
            return i;
        }
        const auto key = static_cast<std::uint16_t>(static_cast<std::uint16_t>(EncryptFileUpto) + kTopicKeyOffset);
        const auto c = static_cast<unsigned char>((stored ^ key) & 0xFF);
        if (c == 0x0D) {
            buf[i] = ' ';
        } else if (c == 0x0A || c == kTopicEndMarker) {
            buf[i] = 0;
        } else {
            buf[i] = static_cast<char>(c);
        }
        EncryptFileUpto = static_cast<int16>(EncryptFileUpto + 1);
        if (c == 0x0A) return static_cast<int16>(i + 1);
        if (c == kTopicEndMarker && i == 0) return 0;
    }
    // No LF among maxbuf bytes: the last byte taken gives way to the terminator
    // and the rest of the line is read as a line of its own.
    buf[maxbuf - 1] = 0;
    return maxbuf;
}

void DrawPane::EncryptFileClose() {
    if (EncryptFileId != nullptr) std::fclose(EncryptFileId);
    EncryptFileId = nullptr;
}
