/*
 * Builds the two status lines from the settings as they stand at each call, so later changes need
 * a new call.
 */
#include "battle/settings_status.h"

#include "battle/battle_files.h"

namespace battle {

screen::StatusLines settingsStatusLines() {
    return {
        .first =
            files.settings.scottyBonus ? "Feds scotty bonus is on" : "Feds scotty bonus is off",
        .second = "Engine boost bonus is " + files.settings.engineBoostText + "% of engine cost",
    };
}

}  // namespace battle
