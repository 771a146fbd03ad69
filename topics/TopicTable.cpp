// The topic table: the topic lines at the head of a topic file.
#include "view/GuideView.h"
#include "topics/GuideFormat.h"

void GuideView::InitTopicArray() {
    EncryptFileOpen(PaneFileName.c_str());
    // The line reader takes an int16 length, so maxbuf is narrowed here and must stay at or below
    // 32767.
    guide::ReadTopicTable([this](char* buf, int maxbuf) { return EncryptFileGetline(buf, static_cast<int16>(maxbuf)); },
                          {TopicArray, NumTopics, GivenOutColor, ParentOfChild, ColorOfParent});
    EncryptFileClose();
}

void GuideView::FindParent(int16 id) { guide::FindParent(TopicArray, NumTopics, id, ParentOfChild, ColorOfParent); }

// Leaves the count at 1 or more: a table with no second-level topic gives 1, just as a table with
// one does.
void GuideView::GetNumberOfBoxesInLevel2() {
    NumberOfBoxesInLevel2 = 0;
    for (int i = 1; i <= NumTopics; ++i) {
        if (TopicArray[i].TopicLevel == 2) NumberOfBoxesInLevel2 = static_cast<int16>(NumberOfBoxesInLevel2 + 1);
    }
    if (NumberOfBoxesInLevel2 == 0) NumberOfBoxesInLevel2 = 1;
}

// Three records naming the parent give 3, but none gives 1, so the result cannot tell a childless
// topic from one with a single child.
void GuideView::GetNumberOfBrothers(int16 parent) {
    NumberOfBrothers = 0;
    for (int i = 1; i <= NumTopics; ++i) {
        if (TopicArray[i].TopicParent == parent) NumberOfBrothers = static_cast<int16>(NumberOfBrothers + 1);
    }
    if (NumberOfBrothers == 0) NumberOfBrothers = 1;
}
