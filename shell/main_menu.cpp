/*
 * Runs the screen the player comes back to after each command. Every pass redraws the frame,
 * prints waiting messages, builds a menu from the current ship count and the file flags, and
 * carries out the item picked. Battle state lives in battle::roster and battle::files, which the
 * commands and the menu share. Messages travel through battle::files.feedback: a command or the
 * start-up fills it, and the next pass prints and empties it. A choice of 0 ends the loop and
 * hands control back to the caller.
 */
#include "shell/main_menu.h"

#include "battle/battle_files.h"
#include "battle/records.h"
#include "battle/settings_status.h"
#include "combat/battle_log.h"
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
// Characters a line of the main screen holds from x 40 to the frame.
constexpr size_t kFeedbackWidth = 72;

// These ids travel through the screen menu and come back as its result. They start at 1 because
// runMainMenu returns 0 when the player leaves, so an item with id 0 would end the program's loop.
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

// The feedback lines stand above the status lines, the last one just above them,
// and go once shown.
constexpr int16_t kFeedbackBottomRow = 386;
constexpr int16_t kFeedbackColour = 13;  // white

void showFeedback() {
    // The loop adds 20 before it writes, so the start lies one step above the first line. Two
    // lines start from 346 and land on 366 and 386; a single one lands on 386.
    auto row = int16_t(kFeedbackBottomRow - 20 * int(battle::files.feedback.size()));
    screen::pen.foreColour = kFeedbackColour;
    for (const std::string& line : battle::files.feedback) screen::writeText(40, row += 20, line);
    battle::files.feedback.clear();
}

std::string shipsText(int count) {
    return std::to_string(count) + (count == 1 ? " ship" : " ships");
}

// Reads the count from the live roster, so it is right only after a load has succeeded.
std::string loadedText() {
    return "Loaded " + shipsText(battle::roster.shipCount) + " from " + kBattleFile;
}

// "the Feds", from the log's "The Feds".
std::string raceInText(uint16_t race) {
    std::string name = combat::trimTrailingBlanks(combat::raceLogName(race));
    // rfind with position 0 matches only at the very start, so a "The " further inside a name is
    // left alone.
    if (name.rfind("The ", 0) == 0) name[0] = 't';
    return name;
}

}  // namespace

// A negative count leaves the feedback as it was. Zero or more replaces it, so a saved battle
// without ships is still announced.
void noteSavedBattle() {
    // A damaged one says so when it is loaded.
    if (const int ships = battle::shipsInBattleFile(kBattleFile); ships >= 0)
        battle::files.feedback = {std::string(kBattleFile) + " holds a battle of " +
                                  shipsText(ships) + ": \"Load battle from disk\" loads it."};
}

// Returns two lines: the outcome, then where to read the log. Only the number of engagements and
// the list of holders shape the first.
std::vector<std::string> battleOutcomeText(const combat::RunSummary& run) {
    const std::string fought = run.engagements == 0 ? "No engagement fought"
                               : run.engagements == 1
                                   ? "1 engagement fought"
                                   : std::to_string(run.engagements) + " engagements fought";
    std::string field;
    if (run.holders.empty()) {
        field = "no one holds the field";
    } else if (run.holders.size() == 1) {
        field = raceInText(run.holders[0]) + " hold the field";
    } else {
        // The separator goes before each name: nothing before the first, " and " before the last,
        // a comma otherwise. Three holders read "A, B and C", two read "A and B".
        for (size_t i = 0; i < run.holders.size(); ++i)
            field += (i == 0                        ? ""
                      : i + 1 == run.holders.size() ? " and "
                                                    : ", ") +
                     raceInText(run.holders[i]);
        field += " share the field";
    }
    std::string outcome = fought + ": " + field + ".";
    // The line must fit beside the frame; many names give way to their number.
    if (outcome.size() > kFeedbackWidth)
        outcome = fought + ": " + std::to_string(run.holders.size()) + " races share the field.";
    return {outcome, "\"View log file\" shows the log, an engagement a page."};
}

// 'S' in the flags offers adding a ship, 'D' offers deleting and reviewing. Items appear in the
// order they are added here. With "S" and neither file present the ids are 1, 4, 5, 7 and 11.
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
    // The items are dropped once the choice is held in a local, so none stay behind for the next
    // menu.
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
        showFeedback();
        std::string flags;
        // An empty roster gives "S", a full one "D", and anything between "DS". The flags are
        // rebuilt on each pass because the last command may have changed the count.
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
                // The message is set only when the load reports success; otherwise this line
                // leaves the feedback untouched.
                if (battle::loadBattle(kBattleFile)) battle::files.feedback = {loadedText()};
                break;
            case kDeleteSavedBattle:
                battle::deleteSavedBattle(kBattleFile);
                break;
            case kDeleteLog:
                deleteLogFile();
                break;
            case kRunBattle:
                combat::runBattle();
                // The summary is read after the run has ended, and the two lines replace any
                // earlier feedback.
                battle::files.feedback = battleOutcomeText(combat::runSummary);
                break;
            // Leaving the menu gives 0, which has no case: it falls through here and the loop
            // condition ends the loop.
            default:
                break;
        }
    } while (choice != 0);
}

}  // namespace shell
