/*
 * Holds one reader callback and at most one noted item; taking the item empties the slot, so a
 * note answers a single take.
 */
#include "platform/pc/shown_menu.h"

#include <optional>

namespace platform::pc {

namespace {
MenuReader reader = nullptr;
std::optional<std::string> chosenAtOnce;
}  // namespace

void setMenuReader(MenuReader r) {
    reader = r;
}

bool readShownMenu(ShownMenu& menu) {
    // Emptied first, so that nothing from an earlier call remains when no reader is set.
    menu = ShownMenu{};
    return reader && reader(menu);
}

void noteMenuChosenAtOnce(const std::string& item) {
    chosenAtOnce = item;
}

bool takeMenuChosenAtOnce(std::string& item) {
    if (!chosenAtOnce) return false;
    item = *chosenAtOnce;
    chosenAtOnce.reset();
    return true;
}

void forgetMenuChosenAtOnce() {
    chosenAtOnce.reset();
}

}  // namespace platform::pc
