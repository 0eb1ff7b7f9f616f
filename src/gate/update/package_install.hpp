#pragma once
// The install step of an update: the verified package is unpacked into a
// private staging folder (mode 0700, made fresh with an unguessable name),
// checked to start (start_check.hpp), swapped with the installation in one
// atomic step (renameat2 with RENAME_EXCHANGE), and the new program is
// started. Only once it has started and shown that it works is the old
// installation removed; a failure at any step leaves the installation as it
// was (swapped back in one step) and no staging folder behind. The folder
// holds a record of the hand-over from before the swap on, so that a start
// after this program was killed meanwhile can finish it (handover_record.hpp).

#include <expected>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gate/update/unpack_budget.hpp"

namespace fs = std::filesystem;

struct InstallTarget {
  fs::path program_dir;  // the installation: the running program's folder
  // Where to stage, when it lies on the installation's file system (the
  // swap cannot cross file systems); otherwise the installation's parent
  // folder is used.
  fs::path preferred_staging;
  std::string program_name = "skarvel";
  std::vector<std::string> arguments;  // given to the new program
  UnpackLimits unpack_limits;
};

// Where the started program belongs: the staging folder (where it marks the
// hand-over confirmed) and what records its id once it runs: false when the
// record could not be rewritten, and the program must not go on.
struct HandoverStart {
  fs::path folder;
  std::function<bool(std::int32_t pid)> record_started;
};

// Runs the unpacked program's start check: an error text when it fails.
using StartCheck = std::function<std::expected<void, std::string>(const fs::path& program)>;

// Starts the program at the path with the arguments and returns once it has
// shown it works; an error text when it could not be started or failed at
// its start (it and what it started have ended by then).
using StartProgram = std::function<std::expected<void, std::string>(const fs::path&, const std::vector<std::string>&,
                                                                   const HandoverStart&)>;

// The file an installation holds beside the program and a build folder does
// not: a program run from where it was built is never swapped away.
inline constexpr const char* installation_marker = "uninstall";

// The file a Debian package's installation holds beside the program (its
// package name): the package manager owns those files and brings the new
// version, so the program never swaps them itself.
inline constexpr const char* package_manager_marker = "debian-package";

// Why this installation cannot be replaced by the program itself (not
// installed, owned by the package manager, not writable); nothing when it
// can. Known without any download, and unchanged until someone changes the
// installation.
std::optional<std::string> installability_error(const InstallTarget& target);

std::expected<void, std::string> install_package(std::span<const unsigned char> bytes, const InstallTarget& target,
                                                 const StartCheck& check, const StartProgram& start);
