#pragma once
// The hand-over's traces on disk and in the started program, around the
// record (handover_record.hpp): finishing an unfinished hand-over at a later
// start, and, in the new program, telling the old one that it reached its
// set-up.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gate/update/handover_record.hpp"
#include "platform/environment.hpp"

namespace fs = std::filesystem;

// How the old program tells the new one where its report goes: the
// descriptor's number and the staging folder, in the new program's
// environment only.
inline constexpr const char* handover_fd_variable = "SKARVEL_TROCA_FD";
inline constexpr const char* handover_folder_variable = "SKARVEL_TROCA_PASTA";

// The identity of a folder (its device and inode), or nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_identity(const fs::path& path);

struct SettleScope {
  fs::path installation;           // only hand-overs of this installation are settled
  std::vector<fs::path> parents;   // where staging folders are made
  fs::path skip;                   // the hand-over this program is the new side of
};

struct SettleOutcome {
  bool put_back = false;            // the old installation is back: the running program is not it
  std::vector<std::string> notes;   // one line per folder acted on, for the log
};

// Finishes every hand-over of the installation that nobody acts on any more:
// a new program that never reached its set-up is ended with its group and the
// old installation comes back; leftovers go either way. A folder whose owner
// still waits (its lock held) is left to it.
SettleOutcome settle_unfinished_handovers(const SettleScope& scope);

// The new program's side. Taken once, first thing at start: reads and clears
// the variables, keeps the descriptor away from whatever this program starts,
// then waits up to `wait` for the old program's go-ahead, which it sends once
// it has recorded this program, so that whoever settles the hand-over later
// can end it. False when the old program went (or never said) without that:
// this program must end before it does anything.
bool take_inherited_handover(const EnvLookup& env = process_env,
                             std::chrono::milliseconds wait = std::chrono::seconds(20));
// The staging folder of the hand-over this program was started for.
std::optional<fs::path> inherited_handover_folder();
// Called when the set-up is done: when this program was started for a
// hand-over and holds the instance, marks the hand-over confirmed and tells
// the old program; when the old program is gone, removes what it left. A
// program that does not hold the instance tells nothing: it has not taken over.
void report_set_up_reached(bool holds_instance);
