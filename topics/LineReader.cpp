// Reading a topic file line by line, unscrambling each byte by its file offset.
#include "view/GuideView.h"
#include "topics/GuideFormat.h"

void GuideView::EncryptFileOpen(const char* OurFileName) {
    if (EncryptFileId != nullptr) EncryptFileClose();
    EncryptFileId = std::fopen(OurFileName, "rb");
    EncryptFileUpto = 0;
}

GuideView::int16 GuideView::EncryptFileGetline(char* buf, int16 maxbuf) {
    if (maxbuf <= 0) return 0;
    if (EncryptFileId == nullptr) {
        buf[0] = 0;
        return 0;
    }
    // One byte at a time from the buffered stream; the counter counts every
    // byte taken since the file was opened.
    auto next = [this]() -> int {
        const int stored = std::getc(EncryptFileId);
        if (stored == EOF) return -1;
        const int c = (stored ^ guide::KeyByte(static_cast<std::uint16_t>(EncryptFileUpto))) & 0xFF;
        EncryptFileUpto = static_cast<int16>(EncryptFileUpto + 1);
        return c;
    };
    return static_cast<int16>(guide::ReadLine(next, buf, maxbuf));
}

void GuideView::EncryptFileClose() {
    if (EncryptFileId != nullptr) std::fclose(EncryptFileId);
    EncryptFileId = nullptr;
}
