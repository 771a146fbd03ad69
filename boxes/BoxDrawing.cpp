// Drawing the boxes of the column with their colours and titles.
#include <cstring>

#include "pane/DrawPane.h"

namespace {
// Title lines are 15 pixels apart, whatever the font.
constexpr std::int16_t kTitleLineHeight = 15;
}  // namespace

// WriteTitle sets this back to 15 on every call, and in this file only the vertical level-1 titles
// step by it.
std::int16_t cyChar = kTitleLineHeight;

const BoxColour& BoxColourFor(std::int16_t number) {
    // The index is the colour number, so the order of the rows matters: 15 becomes 15 - 10 = 5,
    // GreyGreen, while 0, 23 and negative numbers get row 0.
    static const BoxColour table[] = {
        {"White", &DrawPane::White},       {"Red", &DrawPane::Red},
        {"LightBlue", &DrawPane::LightBlue}, {"Yellow", &DrawPane::Yellow},
        {"Purple", &DrawPane::Purple},     {"GreyGreen", &DrawPane::GreyGreen},
        {"Orange", &DrawPane::Orange},     {"Pink", &DrawPane::Pink},
        {"LightYellow", &DrawPane::LightYellow}, {"GreyBlue", &DrawPane::GreyBlue},
        {"Brown", &DrawPane::Brown},       {"Grey", &DrawPane::Grey},
        {"DarkBlue", &DrawPane::DarkBlue},
    };
    if (number >= 1 && number <= 12) return table[number];
    if (number >= 13 && number <= 22) return table[number - 10];
    return table[0];
}

const PaneColourValue* PaneColourValues() {
    // A surplus row would not compile; a missing one would leave a null member pointer at the end,
    // which no colour number matches.
    static const PaneColourValue values[kPaneColourCount] = {
        {&DrawPane::LightBlue, 0, 255, 255},  {&DrawPane::Yellow, 255, 255, 0},     {&DrawPane::Red, 255, 0, 0},
        {&DrawPane::Purple, 255, 0, 255},     {&DrawPane::Pink, 255, 0, 128},       {&DrawPane::Orange, 255, 129, 0},
        {&DrawPane::Grey, 192, 220, 192},     {&DrawPane::DarkBlue, 0, 0, 255},     {&DrawPane::Brown, 130, 0, 0},
        {&DrawPane::GreyBlue, 0, 129, 129},   {&DrawPane::LightYellow, 255, 255, 128},
        {&DrawPane::GreyGreen, 191, 191, 191}, {&DrawPane::DeepBlue, 0, 0, 128},    {&DrawPane::White, 255, 255, 255},
        {&DrawPane::Beige, 199, 159, 109},    {&DrawPane::Purple2, 93, 77, 141},    {&DrawPane::LightBrown, 156, 135, 114},
        {&DrawPane::DarkPink, 197, 0, 76},    {&DrawPane::Brown2, 225, 103, 69},    {&DrawPane::LightBlue2, 54, 147, 208},
    };
    return values;
}

zColor BoxFillRgb(std::int16_t number) {
    const BoxColour& c = BoxColourFor(number);
    for (int i = 0; i < kPaneColourCount; ++i) {
        const PaneColourValue& v = PaneColourValues()[i];
        // The member pointer joins the two tables: number 15 gives GreyGreen, whose row holds 191,
        // 191, 191.
        if (v.field == c.field) return {v.red, v.green, v.blue};
    }
    // Reached only if a colour is added to BoxColourFor without a row in PaneColourValues.
    return {255, 255, 255};
}

void DrawPane::DrawBoxesTop() {
    for (int i = 1; i <= NumBoxesTop; ++i) {
        const Box& b = BoxesTop[i];
        DrawOneBox(b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb, b.BoxColor, b.BoxTitle);
    }
}

void DrawPane::DrawBoxesLevel3() {
    for (int i = 1; i <= NumBoxesLevel3; ++i) {
        const Box& b = BoxesLevel3[i];
        DrawOneBox(b.BoxXl, b.BoxXr, b.BoxYt, b.BoxYb, b.BoxColor, b.BoxTitle);
    }
}

void DrawPane::DrawOneBox(int16 l, int16 r, int16 t, int16 b, int16 color, char* title) {
    const zColor fill = this->*BoxColourFor(color).field;
    // AllOneBox sets FillBackground to 1 just while it draws the highlighted box. The frame stays
    // inside the rectangle, so drawing the box again with width 1 wipes the thick one out.
    const int width = FillBackground == 1 ? 3 : 1;

    zDisplay* d = canvas();
    auto* OurBrush = new zBrush(fill);
    auto* OurFont = new zFont(GetStockObject(SYSTEM_FONT), true);
    d->pushBrush(OurBrush);
    auto* OurPen = new zPen(zColor(0, 0, 0), InsideFrame, width);
    d->pushPen(OurPen);
    d->pushFont(OurFont);
    Rectangle(d->hDC(), l, t, r, b);
    WriteTitle(l, t, title);
    // Each object leaves the display before it is deleted, and every push above needs its pop
    // here.
    delete d->popFont();
    delete d->popPen();
    delete d->popBrush();
}

void DrawPane::WriteTitle(int16 x, int16 y, char* title) {
    zDisplay* d = canvas();
    HDC dc = d->hDC();
    if (dc != nullptr) SetBkMode(dc, TRANSPARENT);
    d->textMode(TRANSPARENT);
    cyChar = kTitleLineHeight;
    if (title == nullptr) return;
    // The index of the last character looked at, which leaves out the final byte: a title of 7
    // bytes gives n = 5.
    const int n = static_cast<int>(std::strlen(title)) - 2;

    // The exact comparison works because InitTrang stores a whole number in TrangXl and level-1
    // boxes start there.
    if (static_cast<float>(x) == TrangXl) {
        // Level-1 boxes: one upper-case letter per line, running down the box.
        for (int k = 0; k <= n; ++k) {
            // This writes into the topic table's own string, so the title stays in capitals after
            // the first drawing.
            if (title[k] >= 'a' && title[k] <= 'z') title[k] = static_cast<char>(title[k] - 'a' + 'A');
        }
        for (int k = 0; k <= n; ++k) {
            TextOut(dc, 6, y + 3 * cyChar + k * cyChar, &title[k], 1);
        }
        return;
    }

    // Other boxes: lines split at "@".
    int s = 0, c = 0, k = 0;
    for (int i = 0; i <= n; ++i) {
        ++c;
        if (title[i] == '@') {
            TextOut(dc, x + 6, y + 4 + kTitleLineHeight * k, title + s, c - 1);
            ++k;
            s = i + 1;
            c = 0;
        }
    }
    // The last line also draws c - 1 characters: "AB@CDxy" has n = 5, so "AB" is drawn at y + 4
    // and "CD" at y + 19.
    TextOut(dc, x + 6, y + 4 + kTitleLineHeight * k, title + s, c - 1);
}
