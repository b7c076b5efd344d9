#include "shell/main_menu.h"

#include "battle/battle_files.h"
#include "battle/records.h"
#include "battle/settings_status.h"
#include "combat/battle_run.h"
#include "editors/planet_editor.h"
#include "editors/roster_commands.h"
#include "screen/draw.h"
#include "screen/frame.h"
#include "screen/menu.h"
#include "shell/log_viewer.h"

namespace shell {

namespace {

const char* const kBattleFile = "koven.sav";

enum Command : int16_t {
    kAddShip = 1,
    kDeleteShip,
    kReviewShip,
    kEditPlanet,
    kEditStarbase,
    kViewLog,
    kSaveBattle,
    kLoadBattle,
    kDeleteSavedBattle,
    kDeleteLog,
    kRunBattle,
};

bool flagsHold(const std::string& flags, char c) {
    return flags.find(c) != std::string::npos;
}

}  // namespace

int16_t runMainMenu(const std::string& flags) {
    screen::menuClear();
    if (flagsHold(flags, 'S')) screen::menuAddItem("Add a ship to the battle", kAddShip, 0, 5);
    if (flagsHold(flags, 'D')) {
        screen::menuAddItem("Delete a ship        ", kDeleteShip, 0, 5);
        screen::menuAddItem("Review a ship        ", kReviewShip, 0, 5);
    }
    screen::menuAddItem("Edit planet details     ", kEditPlanet, 0, 5);
    screen::menuAddItem("Edit starbase details   ", kEditStarbase, 0, 5);
    if (battle::files.logExists) screen::menuAddItem("View log file           ", kViewLog, 0, 5);
    screen::menuAddItem("Save battle to disk     ", kSaveBattle, 0, 5);
    if (battle::files.savedBattleExists) {
        screen::menuAddItem("Load battle from disk   ", kLoadBattle, 0, 5);
        screen::menuAddItem("Delete saved battle     ", kDeleteSavedBattle, 0, 5);
    }
    if (battle::files.logExists) screen::menuAddItem("Delete log file          ", kDeleteLog, 0, 5);
    screen::menuAddItem("Run the battle          ", kRunBattle, 0, 14);
    int16_t choice = screen::menuRun();
    screen::menuClear();
    return choice;
}

void mainMenuLoop() {
    int16_t choice;
    do {
        screen::clearScreen();
        screen::drawFrame(battle::settingsStatusLines());
        if (!battle::files.notice.empty()) {
            // Below the status lines, once: the next screen no longer shows it.
            screen::pen.foreColour = 12;
            screen::writeText(40, 450, battle::files.notice);
            battle::files.notice.clear();
        }
        std::string flags;
        if (battle::roster.shipCount > 0) flags += 'D';
        if (battle::roster.shipCount < battle::kMaxShips) flags += 'S';
        battle::normaliseRoster();
        choice = runMainMenu(flags);
        switch (choice) {
            case kAddShip:
                editors::addShip();
                break;
            case kDeleteShip:
                editors::deleteShip(0);
                break;
            case kReviewShip:
                editors::reviewShip();
                break;
            case kEditPlanet:
                editors::editPlanet();
                break;
            case kEditStarbase:
                editors::editStarbase();
                break;
            case kViewLog:
                viewLog();
                break;
            case kSaveBattle:
                battle::saveBattle(kBattleFile);
                break;
            case kLoadBattle:
                battle::loadBattle(kBattleFile);
                break;
            case kDeleteSavedBattle:
                battle::deleteSavedBattle(kBattleFile);
                break;
            case kDeleteLog:
                deleteLogFile();
                break;
            case kRunBattle:
                combat::runBattle();
                break;
            default:
                break;
        }
    } while (choice != 0);
}

}  // namespace shell
