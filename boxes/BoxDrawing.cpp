// Drawing the boxes of the column with their colours and titles.
#include <cstring>

#include "pane/DrawPane.h"

std::int16_t cyChar = 15;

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
    zColor fill;
    switch (color) {
        case 1: fill = Red; break;
        case 2: fill = LightBlue; break;
        case 3: case 13: fill = Yellow; break;
        case 4: case 14: fill = Purple; break;
        case 5: case 15: fill = GreyGreen; break;
        case 6: case 16: fill = Orange; break;
        case 7: case 17: fill = Pink; break;
        case 8: case 18: fill = LightYellow; break;
        case 9: case 19: fill = GreyBlue; break;
        case 10: case 20: fill = Brown; break;
        case 11: case 21: fill = Grey; break;
        case 12: case 22: fill = DarkBlue; break;
        default: fill = White; break;
    }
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
    delete d->popFont();
    delete d->popPen();
    delete d->popBrush();
}

void DrawPane::WriteTitle(int16 x, int16 y, char* title) {
    zDisplay* d = canvas();
    HDC dc = d->hDC();
    if (dc != nullptr) SetBkMode(dc, TRANSPARENT);
    d->textMode(TRANSPARENT);
    cyChar = 15;
    if (title == nullptr) return;
    const int n = static_cast<int>(std::strlen(title)) - 2;

    if (static_cast<float>(x) == TrangXl) {
        // Level-1 boxes: one upper-case letter per line, running down the box.
        for (int k = 0; k <= n; ++k) {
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
            TextOut(dc, x + 6, y + 4 + 15 * k, title + s, c - 1);
            ++k;
            s = i + 1;
            c = 0;
        }
    }
    TextOut(dc, x + 6, y + 4 + 15 * k, title + s, c - 1);
}
