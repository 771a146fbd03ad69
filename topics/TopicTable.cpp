// The topic table: the topic lines at the head of a topic file.
#include <cstring>

#include "pane/DrawPane.h"

namespace {
constexpr int kLineBuffer = 100;
constexpr int kTitleBlock = 60;   // bytes of a stored title
constexpr int kTitlePrefill = 52; // blanks a title is padded to
}  // namespace

void DrawPane::InitTopicArray() {
    char buf[kLineBuffer];
    EncryptFileOpen(PaneFileName.c_str());
    EncryptFileGetline(buf, kLineBuffer);  // the header line

    // Fields that fail to parse keep what the previous line gave them.
    int id = 0, child = 0, level = 0;
    char word[kLineBuffer] = {0};
    // The title block holds up to 60 characters; the extra byte keeps even a
    // 60-character title terminated.
    char title[kTitleBlock + 1];

    while (EncryptFileGetline(buf, kLineBuffer) != 0) {
        std::memset(title, ' ', kTitlePrefill);
        std::memset(title + kTitlePrefill, 0, sizeof title - kTitlePrefill);
        std::sscanf(buf, "%d %d %d %99s %60c", &id, &child, &level, word, title);
        if (id == 9999) break;
        if (NumTopics >= kMaxTopics) break;

        char* fileName = new char[std::strlen(word) + 1];
        std::strcpy(fileName, word);
        char* titleCopy = new char[sizeof title];
        std::memcpy(titleCopy, title, sizeof title);

        FindParent(static_cast<int16>(id));
        int16 color;
        if (level < 3) {
            GivenOutColor = static_cast<int16>(GivenOutColor + 1);
            color = GivenOutColor;
        } else {
            color = ColorOfParent;
        }
        Topic t;
        t.TopicId = static_cast<int16>(id);
        t.TopicChild = static_cast<int16>(child);
        t.TopicLevel = static_cast<int16>(level);
        t.TopicParent = ParentOfChild;
        t.TopicColor = color;
        t.TopicFileName = fileName;
        t.TopicTitle = titleCopy;
        NumTopics = static_cast<int16>(NumTopics + 1);
        TopicArray[NumTopics] = t;
    }
    EncryptFileClose();
}

void DrawPane::FindParent(int16 id) {
    ParentOfChild = 0;
    int16 prevChild = 0;
    int16 prevId = 0;
    int16 prevColor = ColorOfParent;
    bool prevColorSet = false;
    for (int i = 1; i <= NumTopics; ++i) {
        const int16 child = TopicArray[i].TopicChild;
        if ((id < child || child == 0) && id >= prevChild) {
            ParentOfChild = prevId;
            // A stop at the first record has no previous record and so no colour.
            if (prevColorSet) ColorOfParent = prevColor;
            return;
        }
        prevChild = child;
        prevId = TopicArray[i].TopicId;
        prevColor = TopicArray[i].TopicColor;
        prevColorSet = true;
    }
}

void DrawPane::GetNumberOfBoxesInLevel2() {
    NumberOfBoxesInLevel2 = 0;
    for (int i = 1; i <= NumTopics; ++i) {
        if (TopicArray[i].TopicLevel == 2) NumberOfBoxesInLevel2 = static_cast<int16>(NumberOfBoxesInLevel2 + 1);
    }
    if (NumberOfBoxesInLevel2 == 0) NumberOfBoxesInLevel2 = 1;
}

void DrawPane::GetNumberOfBrothers(int16 parent) {
    NumberOfBrothers = 0;
    for (int i = 1; i <= NumTopics; ++i) {
        if (TopicArray[i].TopicParent == parent) NumberOfBrothers = static_cast<int16>(NumberOfBrothers + 1);
    }
    if (NumberOfBrothers == 0) NumberOfBrothers = 1;
}
