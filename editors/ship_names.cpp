// The pool of ship names given to a ship each time its editor is accepted, and the
// picker that keeps the last 20 names from coming back.
#include <string>

#include "editors/ship_editor.h"
#include "platform/dos/runtime.h"

namespace editors {

// One text of all names, one after the other; kShipNamePoolStart[n - 1] is where
// name n starts (counted from 1), and the last entry marks the end.
constexpr char kShipNamePoolText[] =
    "Ark Royal"
    "Repulse"
    "Courageous"
    "Swordfish"
    "Thunderbolt"
    "Resolute"
    "Dauntless"
    "Vigilant"
    "Steadfast"
    "Tenacious"
    "Fearless"
    "Gallant"
    "Implacable"
    "Formidable"
    "Invincible"
    "Redoubtable"
    "Vengeance"
    "Reckoning"
    "Hurricane"
    "Cyclone"
    "Typhoon"
    "Maelstrom"
    "Whirlwind"
    "Firebrand"
    "Stormcrow"
    "Nightfall"
    "Daybreak"
    "Starfire"
    "Sunspear"
    "Ironclad"
    "Ironside"
    "Broadsword"
    "Longbow"
    "Crossbow"
    "Halberd"
    "Trident"
    "Javelin"
    "Scimitar"
    "Rapier"
    "Claymore"
    "Gauntlet"
    "Bulwark"
    "Rampart"
    "Citadel"
    "Bastion"
    "Sentinel"
    "Warden"
    "Guardian"
    "Paladin"
    "Crusader"
    "Templar"
    "Vanguard"
    "Harrier"
    "Falcon"
    "Kestrel"
    "Osprey"
    "Goshawk"
    "Peregrine"
    "Merlin"
    "Condor"
    "Albatross"
    "Cormorant"
    "Petrel"
    "Raven"
    "Starling"
    "Wolfhound"
    "Mastiff"
    "Lynx"
    "Panther"
    "Jaguar"
    "Cougar"
    "Leopard"
    "Tigress"
    "Wyvern"
    "Basilisk"
    "Hydra"
    "Chimera"
    "Fury"
    "Wrath"
    "Justice"
    "Liberty"
    "Triumph"
    "Victory"
    "Glory"
    "Valour"
    "Honour"
    "Renown"
    "Monarch"
    "Regent"
    "Majestic"
    "Imperial"
    "Tribune"
    "Centurion"
    "Legionary"
    "Spartan"
    "Warrior"
    "Champion"
    "Corsair"
    "Buccaneer"
    "Privateer"
    "Raider"
    "Comet"
    "Meteor"
    "Nova"
    "Quasar"
    "Pulsar"
    "Zenith"
    "Horizon"
    "Meridian"
    "Equinox"
    "Solstice"
    "Aurora"
    "Polaris"
    "Orion"
    "Vesta"
    "Juno"
    "Ceres"
    "Hector"
    "Ajax"
    "Achilles"
    "Ulysses"
    "Jupiter"
    "Saturn"
    "Neptune"
    "Mercury"
    "Vulcan"
    "Apollo"
    "Artemis"
    "Athena"
    "Minerva"
    "Bellona";
// The 950 characters of the names plus the terminator that ends a string literal. Adding, dropping
// or respelling a name changes this sum, and the starts in the table below must move with it.
static_assert(sizeof(kShipNamePoolText) == 950 + 1);

// 131 starts and one end mark. Each name's length is the next entry less its own: 10 - 1 gives the
// 9 characters of "Ark Royal".
constexpr uint16_t kShipNamePoolStart[132] = {
    1,   10,  17,  27,  36,  47,  55,  64,  72,  81,  90,  98,  105, 115, 125, 135, 146, 155, 164,
    173, 180, 187, 196, 205, 214, 223, 232, 240, 248, 256, 264, 272, 282, 289, 297, 304, 311, 318,
    326, 332, 340, 348, 355, 362, 369, 376, 384, 390, 398, 405, 413, 420, 428, 435, 441, 448, 454,
    461, 470, 476, 482, 491, 500, 506, 511, 519, 528, 535, 539, 546, 552, 558, 565, 572, 578, 586,
    591, 598, 602, 607, 614, 621, 628, 635, 640, 646, 652, 658, 665, 671, 679, 687, 694, 703, 712,
    719, 726, 734, 741, 750, 759, 765, 770, 776, 780, 786, 792, 798, 805, 813, 820, 828, 834, 841,
    846, 851, 855, 860, 866, 870, 878, 885, 892, 898, 905, 912, 918, 924, 931, 937, 944, 951,
};

namespace {
// One less than the table's entries, because the last of them starts no name.
constexpr int kPoolNames = 131;

// Runs at compile time. Fixed ends and steps of 4 to 15 keep the starts rising and inside the
// text, so shipPoolName can cut out a name without further checks.
constexpr bool poolIsConsistent() {
    if (kShipNamePoolStart[0] != 1 || kShipNamePoolStart[kPoolNames] != 951) return false;
    for (int n = 0; n < kPoolNames; ++n) {
        int length = kShipNamePoolStart[n + 1] - kShipNamePoolStart[n];
        if (length < 4 || length > 15) return false;
    }
    return true;
}
static_assert(poolIsConsistent());

// Pool numbers begin at 1, so a slot holding 0 bars no name.
bool isRecent(uint16_t n) {
    for (uint16_t r : shipEditor.recentShipNames)
        if (r == n) return true;
    return false;
}
}  // namespace

// A number outside 1 to 131 gives an empty string. For n = 2 the entries are 10 and 17: offset 9,
// length 7, "Repulse".
std::string shipPoolName(int n) {
    if (n < 1 || n > kPoolNames) return std::string();
    size_t start = kShipNamePoolStart[n - 1] - 1u;
    size_t length = size_t(kShipNamePoolStart[n] - kShipNamePoolStart[n - 1]);
    return std::string(kShipNamePoolText + start, length);
}

// Draws again until the number is not a recent one. The 20 remembered numbers can bar at most 20
// of the 131 names, so there are names left to find; a pool no larger than the memory could loop
// forever.
std::string pickShipName() {
    uint16_t n;
    do {
        n = uint16_t(1 + platform::dos::random(kPoolNames));
    } while (isRecent(n));
    // Moves from the oldest slot down, so each number is copied before it is overwritten; the
    // oldest drops out and slot 0 comes free.
    for (int i = 19; i > 0; --i) shipEditor.recentShipNames[i] = shipEditor.recentShipNames[i - 1];
    shipEditor.recentShipNames[0] = n;
    // The 38 blanks follow the name whatever its length, so the result has 42 to 53 characters,
    // more than a 20-character ship name field holds.
    return shipPoolName(n) + std::string(38, ' ');
}

}  // namespace editors
