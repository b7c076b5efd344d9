// Fights one battle many times: each run a real koven, headless, in a private copy
// of the game directory, several at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odds/battle.h"

namespace odds {

// The progress line on standard error: none, or one line redrawn in place, on a
// terminal that knows no escape sequences (TERM=dumb) by blanks over the old text.
enum class Progress { none, plain, terminal };

struct RunPlan {
    std::string gameDir;    // read only: every run works in a copy
    std::string kovenPath;  // the koven program
    uint32_t seedBase = 1;
    size_t runs = 200;
    unsigned jobs = 1;
    unsigned cores = 1;  // that it may use
    std::string clock = "max";
    double timeoutSeconds = 60;  // per run
    Progress progress = Progress::none;
};

// The key script of one run: load the saved battle, run it, leave. It picks the menu
// items by their text, so it holds whatever else the main menu lists.
extern const char* const kRunKeys;

// Runs the plan. Ctrl+C (SIGINT), SIGTERM, SIGHUP or SIGQUIT stops it: the running
// koven programs are ended and the runs done so far are returned, with stoppedBy set
// to the signal (0 when nothing stopped it). The scratch directories are gone when it
// returns. Returns an error text when the runs cannot start at all (empty on success);
// runs come out in seed order.
std::string runBattle(const RunPlan& plan, const Battle& battle, std::vector<RunOutcome>& runs,
                      int& stoppedBy);

}  // namespace odds
