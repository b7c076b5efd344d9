#include "shell/main_menu.h"

#include "battle/battle_files.h"
#include "battle/records.h"
#include "battle/roster_commands.h"
#include "combat/battle_run.h"
#include "editors/planet_editor.h"
#include "screen/draw.h"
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

void drawFrameAndStatus(bool showStatus) {
    for (int16_t i = 0; i <= 2; ++i) {
        screen::drawBoxOutline(i, i, int16_t(639 - 2 * i), int16_t(479 - 2 * i), 17);
    }
    if (showStatus) {
        screen::foreColour = 10;
        screen::writeText(40, 410,
                          battle::simSettings.scottyBonus ? "Feds scotty bonus is on"
                                                          : "Feds scotty bonus is off");
        screen::writeText(
            40, 430,
            "Engine boost bonus is " + battle::simSettings.engineBoostText + "% of engine cost");
        screen::foreColour = 6;
        screen::writeTextRight(620, 460, "Version 1.1 ");
    }
    screen::drawLogo(540, 70, 17, 10);
}

int16_t runMainMenu(const std::string& flags) {
    screen::menuClear();
    if (flagsHold(flags, 'S')) screen::menuAddItem("Add a ship to the battle", kAddShip, 0, 5);
    if (flagsHold(flags, 'D')) {
        screen::menuAddItem("Delete a ship        ", kDeleteShip, 0, 5);
        screen::menuAddItem("Review a ship        ", kReviewShip, 0, 5);
    }
    screen::menuAddItem("Edit planet details     ", kEditPlanet, 0, 5);
    screen::menuAddItem("Edit starbase details   ", kEditStarbase, 0, 5);
    if (battle::logExists) screen::menuAddItem("View log file           ", kViewLog, 0, 5);
    screen::menuAddItem("Save battle to disk     ", kSaveBattle, 0, 5);
    if (battle::savedBattleExists) {
        screen::menuAddItem("Load battle from disk   ", kLoadBattle, 0, 5);
        screen::menuAddItem("Delete saved battle     ", kDeleteSavedBattle, 0, 5);
    }
    if (battle::logExists) screen::menuAddItem("Delete log file          ", kDeleteLog, 0, 5);
    screen::menuAddItem("Run the battle          ", kRunBattle, 0, 14);
    int16_t choice = screen::menuRun();
    screen::menuClear();
    return choice;
}

void mainMenuLoop() {
    int16_t choice;
    do {
        screen::clearScreen();
        drawFrameAndStatus(true);
        if (!battle::fileNotice.empty()) {
            // Below the status lines, once: the next screen no longer shows it.
            screen::foreColour = 12;
            screen::writeText(40, 450, battle::fileNotice);
            battle::fileNotice.clear();
        }
        std::string flags;
        if (battle::roster.shipCount > 0) flags += 'D';
        if (battle::roster.shipCount < battle::kMaxShips) flags += 'S';
        battle::normaliseRoster();
        choice = runMainMenu(flags);
        switch (choice) {
            case kAddShip:
                battle::addShip();
                break;
            case kDeleteShip:
                battle::deleteShip(0);
                break;
            case kReviewShip:
                battle::reviewShip();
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
