// The menu a program shows, for a key script that picks an item by its text rather
// than by counting cursor keys. The program registers a reader; the key script asks
// it when it is the script's turn to choose. Used on the program thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::pc {

struct ShownMenu {
    std::vector<std::string> items;  // in display order
    size_t highlighted = 0;
};
// Fills the menu and answers true while a menu waits for a key; false otherwise.
using MenuReader = bool (*)(ShownMenu& menu);
void setMenuReader(MenuReader reader);
bool readShownMenu(ShownMenu& menu);

// A menu of one item is chosen without a key being read: the program names the item,
// so that a script's choice of it is not left for the next menu. A key typed forgets it.
void noteMenuChosenAtOnce(const std::string& item);
bool takeMenuChosenAtOnce(std::string& item);
void forgetMenuChosenAtOnce();

}  // namespace platform::pc
