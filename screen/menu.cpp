#include "screen/menu.h"

#include <algorithm>

#include "platform/bios/bios.h"
#include "platform/pc/shown_menu.h"
#include "screen/draw.h"
#include "screen/key_codes.h"

namespace screen {

MenuList menuList;
KeyPushBack keyPushBack;

namespace {

constexpr size_t kMaxText = 40;
constexpr int16_t kWindowRows = 20;
using key::kDown, key::kEnter, key::kEsc, key::kPgDn, key::kPgUp, key::kUp;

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
    pen.foreColour = h.colour;
    swapColours();
    writeText(x, h.row, h.text);
    swapColours();
}

// Where the panel stands: wide enough for the longest text, at most 20 rows, its
// right edge 30 pixels from the screen's.
struct Panel {
    int16_t rows;
    int16_t width;  // characters
    int16_t left;
    int16_t textX;
};

constexpr int16_t kFirstRow = 60;
constexpr uint8_t kPanelColour = kFrameColour;

Panel panelForList() {
    const int16_t rows = std::min(L.count, kWindowRows);
    const int16_t width = L.longest;
    const auto left = int16_t(639 - 8 * width - 30);
    return {rows, width, left, int16_t(left + 5)};
}

void drawPanelFrame(const Panel& p) {
    const int16_t m = p.width, v = p.rows;
    drawPanel(p.left, int16_t(16 * v + 70), int16_t(8 * m + 10), int16_t(16 * v + 20),
              kPanelColour);
    drawBoxOutline(int16_t(p.left + 1), int16_t(480 - (16 * v + 69)), int16_t(8 * m + 8),
                   int16_t(16 * v + 18), kPanelColour);
    drawBoxOutline(int16_t(p.left + 2), int16_t(480 - (16 * v + 68)), int16_t(8 * m + 6),
                   int16_t(16 * v + 16), kPanelColour);
}

// The visible items from the window's top, the highlighted one inverted.
void drawItems(const Panel& p, Highlight& shown) {
    pen.textLineY = kFirstRow;
    MenuItem* item = L.windowTop;
    for (int16_t i = 0; i < p.rows && item; ++i, item = item->next.get()) {
        pen.foreColour = uint8_t(item->colour);
        const bool lit = i == L.highlightRow;
        if (lit) {
            L.current = item;
            shown = {pen.textLineY, item->text, uint8_t(item->colour)};
            swapColours();
        }
        writeText(p.textX, pen.textLineY, item->text);
        if (lit) swapColours();
    }
}

void moveHighlight(uint8_t key) {
    switch (key) {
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
}

// Scrolls the window until the highlight is inside it; true when it scrolled.
bool scrollToHighlight(const Panel& p) {
    bool scrolled = false;
    while (L.highlightRow >= p.rows) {
        --L.highlightRow;
        ++L.topIndex;
        L.windowTop = L.windowTop->next.get();
        scrolled = true;
    }
    while (L.highlightRow < 0) {
        L.windowTop = L.windowTop->prev;
        ++L.highlightRow;
        --L.topIndex;
        scrolled = true;
    }
    return scrolled;
}

// The old highlighted line drawn plain, the new one inverted.
void moveBar(const Panel& p, Highlight& shown) {
    pen.foreColour = shown.colour;
    writeText(p.textX, shown.row, shown.text);
    shown = {int16_t(kFirstRow + 16 * L.highlightRow), L.current->text, uint8_t(L.current->colour)};
    pen.textLineY = shown.row;
    drawInverted(p.textX, shown);
}

// A key script that picks an item by its text asks here while the panel waits.
bool choosing = false;

bool readMenuForScript(platform::pc::ShownMenu& menu) {
    if (!choosing) return false;
    for (const MenuItem* item = L.head.get(); item; item = item->next.get())
        menu.items.push_back(item->text);
    menu.highlighted = size_t(L.topIndex + L.highlightRow);
    return true;
}

// The panel until Enter or Esc; the id of the item chosen with Enter, else 0.
int16_t choose() {
    platform::pc::setMenuReader(readMenuForScript);
    if (!L.windowTop) {
        L.windowTop = L.head.get();
        L.highlightRow = 0;
        L.topIndex = 0;
    }
    const Panel p = panelForList();
    drawPanelFrame(p);
    Highlight shown;
    bool redraw = true;
    do {
        if (redraw) {
            drawItems(p, shown);
            redraw = false;
        }
        L.lastKey = ' ';
        choosing = true;
        const bool pressed = menuKeyPressed();
        choosing = false;
        if (!pressed) continue;
        L.lastKey = menuReadKey();
        moveHighlight(L.lastKey);
        redraw = scrollToHighlight(p);
        moveBar(p, shown);
    } while (L.lastKey != kEnter && L.lastKey != kEsc);
    clearArea(p.left, int16_t(16 * p.rows + 70), int16_t(8 * p.width + 20),
              int16_t(16 * p.rows + 20));
    return L.lastKey == kEnter ? L.current->id : 0;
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
        platform::pc::noteMenuChosenAtOnce(L.head->text);
        result = L.head->id;
        L.lastKey = kEnter;
        menuClear();
    } else {
        result = choose();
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
    if (r.al() == 0) return key::extended(r.ah());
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
