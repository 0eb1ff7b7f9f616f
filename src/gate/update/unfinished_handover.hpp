#pragma once
// Finishing, at a later start, a hand-over to a new version that its old
// program left unfinished (quit or killed while it waited) or whose clean-up
// was cut short.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Where staging folders of the installation are made: the data folder's
// "atualizacao" (when there is a data folder) and the installation's parent.
std::vector<fs::path> staging_parents(const fs::path& installation, const std::optional<fs::path>& data_folder);

struct SettleScope {
  fs::path installation;           // only hand-overs of this installation are settled
  std::string program_name = "skarvel";  // the program an installation holds
  std::vector<fs::path> parents;   // where staging folders are made
  fs::path skip;                   // the hand-over this program is the new side of
};

struct SettleOutcome {
  bool put_back = false;            // the old installation is back: the running program is not it
  std::vector<std::string> notes;   // one line per folder acted on, for the log
};

// Finishes every hand-over of the installation that nobody acts on any more:
// a new program that never reached its set-up is ended with its group and the
// old installation comes back when there is one to put back; leftovers go
// either way, and so do folders a cut-short clean-up left. A folder whose
// owner still waits (its lock held) is left to it.
SettleOutcome settle_unfinished_handovers(const SettleScope& scope);

// Settles one staging folder whose owner lock the caller holds: the note for
// the log, nothing when the folder is not this installation's or not as its
// record says. `put_back` is set when the old installation came back.
std::optional<std::string> settle_staging_folder(const fs::path& folder, const SettleScope& scope, bool& put_back);
