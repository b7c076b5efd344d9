#include "screen/menu.h"

#include <algorithm>

#include "platform/bios/bios.h"
#include "screen/draw.h"

namespace screen {

MenuList menuList;
KeyPushBack keyPushBack;

namespace {

constexpr size_t kMaxText = 40;
constexpr int16_t kWindowRows = 20;
constexpr uint8_t kEnter = 13, kEsc = 27, kUp = 200, kPgUp = 201, kDown = 208, kPgDn = 209;

MenuList& L = menuList;

bool stepDown() {
    if (L.topIndex + L.highlightRow + 1 >= L.count) return false;
    ++L.highlightRow;
    L.current = L.current->next.get();
    return true;
}

bool stepUp() {
    if (L.topIndex + L.highlightRow <= 0) return false;
    --L.highlightRow;
    L.current = L.current->prev;
    return true;
}

// The highlighted line as last drawn, to put it back plain when the bar moves.
struct Highlight {
    int16_t row = 0;
    std::string text;
    uint8_t colour = 0;
};

void drawInverted(int16_t x, const Highlight& h) {
    foreColour = h.colour;
    swapColours();
    writeText(x, h.row, h.text);
    swapColours();
}

}  // namespace

void menuClear() {
    // Unlink one at a time: a long list must not free itself by deep recursion.
    std::unique_ptr<MenuItem> item = std::move(L.head);
    while (item) item = std::move(item->next);
    L.count = 0;
    L.longest = 0;
    L.windowTop = nullptr;
    L.current = nullptr;
    L.topIndex = 0;
    L.highlightRow = 0;
}

void menuAddItem(const std::string& text, int16_t id, int16_t orderKey, uint16_t colour) {
    auto item = std::make_unique<MenuItem>();
    item->text = text.substr(0, kMaxText);
    item->id = id;
    item->orderKey = orderKey;
    item->colour = colour;
    const int16_t length = int16_t(item->text.size());

    // Find the owner of the first item that must come after the new one.
    std::unique_ptr<MenuItem>* link = &L.head;
    MenuItem* before = nullptr;
    while (*link) {
        MenuItem* p = link->get();
        if (p->orderKey < orderKey || (p->orderKey == orderKey && p->id > id)) break;
        before = p;
        link = &p->next;
    }
    item->prev = before;
    item->next = std::move(*link);
    if (item->next) item->next->prev = item.get();
    *link = std::move(item);

    ++L.count;
    L.longest = std::max(L.longest, length);
}

int16_t menuRun() {
    pushColours();
    L.lastKey = ' ';
    int16_t result = 0;
    if (L.count == 0) {
        menuClear();
    } else if (L.count == 1) {
        // The only item counts as chosen with Enter.
        result = L.head->id;
        L.lastKey = kEnter;
        menuClear();
    } else {
        const int16_t v = std::min(L.count, kWindowRows);
        if (!L.windowTop) {
            L.windowTop = L.head.get();
            L.highlightRow = 0;
            L.topIndex = 0;
        }
        const int16_t m = L.longest;
        const int16_t left = int16_t(639 - 8 * m - 30);
        const int16_t textX = int16_t(left + 5);
        drawPanel(left, int16_t(16 * v + 70), int16_t(8 * m + 10), int16_t(16 * v + 20), 17);
        drawBoxOutline(int16_t(left + 1), int16_t(480 - (16 * v + 69)), int16_t(8 * m + 8),
                       int16_t(16 * v + 18), 17);
        drawBoxOutline(int16_t(left + 2), int16_t(480 - (16 * v + 68)), int16_t(8 * m + 6),
                       int16_t(16 * v + 16), 17);

        Highlight shown;
        bool redraw = true;
        do {
            if (redraw) {
                textLineY = 60;
                MenuItem* item = L.windowTop;
                for (int16_t i = 0; i < v && item; ++i, item = item->next.get()) {
                    foreColour = uint8_t(item->colour);
                    const bool lit = i == L.highlightRow;
                    if (lit) {
                        L.current = item;
                        shown = {textLineY, item->text, uint8_t(item->colour)};
                        swapColours();
                    }
                    writeText(textX, textLineY, item->text);
                    if (lit) swapColours();
                }
                redraw = false;
            }

            L.lastKey = ' ';
            if (!menuKeyPressed()) continue;
            L.lastKey = menuReadKey();
            switch (L.lastKey) {
                case kDown:
                    stepDown();
                    break;
                case kUp:
                    stepUp();
                    break;
                case kPgDn:
                    for (int i = 0; i < 9 && stepDown(); ++i) {
                    }
                    break;
                case kPgUp:
                    for (int i = 0; i < 9 && stepUp(); ++i) {
                    }
                    break;
                default:
                    break;
            }
            while (L.highlightRow >= v) {
                --L.highlightRow;
                ++L.topIndex;
                L.windowTop = L.windowTop->next.get();
                redraw = true;
            }
            while (L.highlightRow < 0) {
                L.windowTop = L.windowTop->prev;
                ++L.highlightRow;
                --L.topIndex;
                redraw = true;
            }

            foreColour = shown.colour;
            writeText(textX, shown.row, shown.text);
            shown = {int16_t(60 + 16 * L.highlightRow), L.current->text,
                     uint8_t(L.current->colour)};
            textLineY = shown.row;
            drawInverted(textX, shown);
        } while (L.lastKey != kEnter && L.lastKey != kEsc);

        clearArea(left, int16_t(16 * v + 70), int16_t(8 * m + 20), int16_t(16 * v + 20));
        if (L.lastKey == kEnter) result = L.current->id;
    }
    popColours();
    return result;
}

void pushBackKey(uint8_t key) {
    if (keyPushBack.count < int(sizeof keyPushBack.keys))
        keyPushBack.keys[keyPushBack.count++] = key;
}

uint8_t menuReadKey() {
    if (keyPushBack.count > 0) return keyPushBack.keys[--keyPushBack.count];
    platform::bios::Registers r;
    r.ax = 0x0000;
    platform::bios::int16(r);
    if (r.al() == 0) return uint8_t(r.ah() | 0x80);
    return r.al();
}

bool menuKeyPressed() {
    if (keyPushBack.count > 0) return true;
    platform::bios::Registers r;
    r.ax = 0x0100;
    platform::bios::int16(r);
    return !r.zero;
}

void capitaliseWord(std::string& text) {
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = char(text[i] - 'A' + 'a');
    }
}

}  // namespace screen
