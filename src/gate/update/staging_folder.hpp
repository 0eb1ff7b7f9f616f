#pragma once
// What a staging folder holds, read without following links (a link planted
// in the folder must never be read through or acted on), and its removal once
// its hand-over is decided.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "gate/update/handover_record.hpp"

namespace fs = std::filesystem;

// The identity of a real folder (its device and inode), or nothing for
// anything else, a link to a folder included.
std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_identity(const fs::path& path);

// A mark such as `confirmada`: a regular file of that name, not a link.
bool has_mark(const fs::path& folder, std::string_view mark);

// A folder that can be an installation: a real folder holding the program
// as a regular executable file, neither of them a link.
bool holds_program(const fs::path& folder, std::string_view program_name);

// The folder's record, read without following a link; nothing when there is
// no whole record.
std::optional<HandoverRecord> read_staging_record(const fs::path& folder);

// A name that starts with the prefix, the prefix alone not included.
bool has_name_prefix(const fs::path& path, std::string_view prefix);

// Removes a staging folder whose hand-over is decided, called with its owner
// lock held: it is first renamed to a discard name, so a removal cut short
// (a kill, a power loss, a start meanwhile) never leaves a staging folder
// that says something else than what was decided. When it cannot be renamed,
// the record goes first, which says "nothing was swapped" and leads to the
// same removal.
void discard_staging_folder(const fs::path& folder);

// Removes what a cut-short discard left in the folder: the real folders with
// the discard name directly in it, never anything they link to.
void remove_discarded_folders(const fs::path& parent);
