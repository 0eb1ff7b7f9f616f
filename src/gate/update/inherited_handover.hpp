#pragma once
// The new program's side of a hand-over: the line the old program gave it
// (its descriptor 3, a socket) and the staging folder named in its
// environment. It goes on only once the old program has recorded it, and
// marks the hand-over confirmed once it reached its set-up.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/environment.hpp"

namespace fs = std::filesystem;

// How the old program tells the new one where its report goes: the
// descriptor's number and the staging folder, in the new program's
// environment only.
inline constexpr const char* handover_fd_variable = "SKARVEL_TROCA_FD";
inline constexpr const char* handover_folder_variable = "SKARVEL_TROCA_PASTA";

// What a line must come from to be taken as a hand-over.
struct HandoverTrust {
  pid_t starter = 0;                  // the process that started this one: the line's other end
  std::vector<fs::path> staging_parents;  // where its staging folder may lie
};

// Whether the folder is a staging folder (the staging name, a real folder,
// not a link) directly in one of the parents.
bool is_staging_folder_in(const fs::path& folder, const std::vector<fs::path>& parents);

// Taken once, first thing at start: reads and clears the variables, keeps
// the descriptor away from whatever this program starts, then waits up to
// `wait` for the old program's go-ahead, which it sends once it has recorded
// this program, so that whoever settles the hand-over later can end it.
// True for an ordinary start (no variables, or no socket behind them) and
// for a hand-over that may go on. False when the old program went (or never
// said) without that, or when the line does not come from the program that
// started this one, or names no staging folder: this program must end
// before it does anything.
bool take_inherited_handover(const HandoverTrust& trust, const EnvLookup& env = process_env,
                             std::chrono::milliseconds wait = std::chrono::seconds(20));

// The staging folder of the hand-over this program was started for.
std::optional<fs::path> inherited_handover_folder();

// Called when the set-up is done. When this program was started for a
// hand-over and holds the instance: marks the hand-over confirmed on disk,
// tells the old program, and, when the old program is gone, settles and
// removes what it left. A program that does not hold the instance only lets
// go of the line: it has not taken over.
void confirm_handover_and_finish(bool holds_instance);
