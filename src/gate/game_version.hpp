#pragma once
// The published game version of this process (see game_version_detect.hpp
// for how it is found).

#include "gate/game_version_info.hpp"

// A copy of the last published outcome; no build, no version before the
// first detection.
GameVersionInfo current_game_version();
