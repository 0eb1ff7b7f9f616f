#pragma once
// Hunger and thirst reach the program twice: live from the screen and, at
// the game's pace, from its temporary data file. Each new file version is
// compared with the live sample taken at the same moment; the differences
// become corrections of the live readings, and the file's values anchors
// from which the model extrapolates while an icon is full or empty.

#include <cstdint>
#include <functional>
#include <string>

#include "live/screen/vivo_state.hpp"

namespace live {

// A new file version (its write time, ms since 1970) with a living dinosaur.
// `log` gets the lines of deviations above 5 points (tag "vivo").
void crosscheck_with_file(VivoStateSlot& slot, std::uint64_t file_time, float hunger, float thirst,
                          const std::function<void(const std::string&)>& log);

// The file reader starts over: all three models back to empty; the HUD's
// place, the cost figures and the hashes stay.
void reset_stat_models(VivoStateSlot& slot);

}  // namespace live
