// A side of a combat record for the viewer's tests: name, owner and armament.
#pragma once

#include <cstdint>
#include <cstring>

#include "viewer/vcr_record.h"

namespace viewer {

inline CombatSide testSide(const char* name, int owner, int beamType, int beams, int torpType,
                           int tubes, int bays, int ammo, int crew = 300, int damage = 0) {
    CombatSide s;
    std::memset(&s, 0, sizeof s);
    std::memset(s.shipName, ' ', sizeof s.shipName);
    std::memcpy(s.shipName, name, std::strlen(name));
    s.owner = uint16_t(owner);
    s.shipId = 7;
    s.beamType = uint16_t(beamType);
    s.beamCount = uint16_t(beams);
    s.torpType = uint16_t(torpType);
    s.torpCount = uint16_t(tubes);
    s.fighterBays = uint16_t(bays);
    s.torpFighterCount = uint16_t(ammo);
    s.crew = uint16_t(crew);
    s.damage = uint16_t(damage);
    return s;
}

}  // namespace viewer
