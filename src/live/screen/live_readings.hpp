#pragma once
// The live values going out in "dino-update": merged into copies of the
// payloads the temporary data file reader stored, or into the loading
// payload while the game runs without a file.

#include <cstdint>

#include "common/json.hpp"
#include "live/screen/vivo_state.hpp"

namespace live {

// Puts the readings no older than 2 s into the payload's "stats" (appending
// a stamina entry when there is none) and names their labels in "aoVivo".
// False, the payload untouched, when there is no state yet, the payload has
// no "stats" array or no reading is fresh.
bool merge_live_readings(VivoStateSlot& slot, Json& payload, std::uint64_t now_ms);

// {"carregando": true, "server": "", "species": "", "stats": the four file
// statistics, each with "value" null and "carregando" true}.
Json dino_loading_payload();

// The settings' "vivo" switches: each on unless it holds the JSON false.
struct VivoSwitches {
  bool active = true;
  std::array<bool, 3> stats{true, true, true};  // stamina, hunger, thirst
};
VivoSwitches vivo_switches(const Json& settings);

}  // namespace live
