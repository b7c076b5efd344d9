// The viewer's input: the combat record that the simulator writes into vcr11.dat,
// and the weapon records of beamspec.dat and torpspec.dat (their layouts are in
// formats/), and what the combat makes of the weapons.
#pragma once

#include <cstdint>

#include "formats/combat_files.h"
#include "formats/tables.h"

namespace viewer {

using formats::CombatRecord;
using formats::CombatSide;
using BeamSpec = formats::BeamRecord;
using TorpSpec = formats::TorpRecord;

constexpr int kWeaponTypes = 10;  // beam and torpedo types 1..10

// What the combat needs of one weapon type.
struct WeaponPower {
    char name[21];  // terminated
    int kill;
    int damage;
};

struct WeaponTables {
    WeaponPower beams[kWeaponTypes + 1];  // index 0 unused: no weapon
    WeaponPower torps[kWeaponTypes + 1];
};

// Built-in powers, rising with the type number, for a missing or short weapon file.
WeaponTables builtInWeapons();

}  // namespace viewer
