// The menu widget: a list of texts with ids, order keys and colours, shown in a
// bordered panel at the right of the screen, chosen with the cursor keys and Enter,
// left with Esc; and a small buffer of pushed-back keys read before the keyboard.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace screen {

struct MenuItem {
    MenuItem* prev = nullptr;
    std::unique_ptr<MenuItem> next;  // the list owns its items
    std::string text;                // at most 40 characters
    int16_t id = 0;
    int16_t orderKey = 0;
    uint16_t colour = 0;
};

struct MenuList {
    std::unique_ptr<MenuItem> head;
    int16_t count = 0;
    int16_t longest = 0;
    MenuItem* windowTop = nullptr;
    int16_t topIndex = 0;
    int16_t highlightRow = 0;
    MenuItem* current = nullptr;
    uint8_t lastKey = ' ';
};
extern MenuList menuList;

struct KeyPushBack {
    uint8_t keys[20];
    int count = 0;
};
extern KeyPushBack keyPushBack;

void menuClear();
void menuAddItem(const std::string& text, int16_t id, int16_t orderKey, uint16_t colour);
int16_t menuRun();
void pushBackKey(uint8_t key);
uint8_t menuReadKey();
bool menuKeyPressed();
void capitaliseWord(std::string& text);

}  // namespace screen
