#pragma once
// The heading's place in the program: the model created with its loaded
// calibration, its clock started, and the bodies of the threads
// "giro-mouse" and "giro-saida".

#include <functional>

#include "live/heading/giro_file.hpp"
#include "shell/shell.hpp"

namespace live {

// Replaces the process-wide model with a fresh one carrying `calibration`.
void reset_giro_state(const GiroCalibration& calibration);

// The heading clock's first use, so that its times start at the set-up.
void start_giro_clock();

// "giro-mouse": raw mouse motion into the model; returns only when its
// set-up failed.
void giro_raw_mouse_loop_entry();

// "giro-saida": never returns. The heading goes out as "giro-yaw" through
// the live routing; `game_in_foreground` tells whether the game is in front.
[[noreturn]] void giro_heading_loop_entry(shell::Shell& shell, std::function<bool()> game_in_foreground);

}  // namespace live
