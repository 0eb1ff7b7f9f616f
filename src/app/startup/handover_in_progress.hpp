#pragma once
// Whether an update's hand-over of this installation is under way: the old
// program has let go of the instance for the new version it started and
// waits for that one to take over. A start that took the instance meanwhile
// would leave the new version a second instance, and the update would fail
// and put the old installation back under it. The old program takes its
// staging folder's owner lock before it lets go of the instance and keeps it
// until the hand-over has settled either way, so a held owner lock next to a
// record of this installation says a hand-over is running.

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace fs = std::filesystem;

// One staging folder as a scan found it.
struct StagingFolderSeen {
  fs::path folder;
  std::optional<fs::path> installation;  // the installation its record names, when it has one
  bool owner_lock_held = false;
  bool own = false;  // the hand-over this program was started for
};

struct HandoverScope {
  fs::path installation;           // the running program's folder
  std::vector<fs::path> parents;   // where staging folders are made
  std::optional<fs::path> own;     // the staging folder of the hand-over this program is the new side of
};

// True when one of the folders is a hand-over of `installation` that its
// owner still acts on, other than this program's own. A program started
// from the old tree just before the swap runs from the staging folder
// itself, so a folder that holds the installation counts too.
bool handover_in_progress(std::span<const StagingFolderSeen> folders, const fs::path& installation);

// The staging folders under the scope's parents (a held owner lock is only
// looked at, never taken).
std::vector<StagingFolderSeen> scan_staging_folders(const HandoverScope& scope);

// The running program's scope: its folder, the data folder's `atualizacao`
// and the folder's parent, and its inherited hand-over. Nothing when the
// program's path cannot be read.
std::optional<HandoverScope> this_program_handover_scope();

// The scan and the decision for the running program.
bool handover_in_progress_now();
