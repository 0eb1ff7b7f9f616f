#pragma once
// The diagnostics folder's files: the disk queue "fila.jsonl" (one event
// line each, oldest first, capped at 2 MiB), the install id "id". Every
// function that touches a file takes the shared file lock itself, except
// trim_diag_queue_file, whose callers hold it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/diag/shared.hpp"

namespace diag {

inline constexpr std::uintmax_t queue_file_cap = 2 * 1024 * 1024;
inline constexpr std::size_t queue_file_keep = 1536 * 1024;

// --- pure ---

// The non-empty lines of the text, a carriage return before a line feed dropped.
std::vector<std::string> split_queue_lines(std::string_view text);

// What the cap keeps of an oversized queue: the lines that start after the
// first line feed at or after (length - 1.5 MiB), moved to a character start.
std::string_view queue_tail_to_keep(std::string_view text);

// The same from the queue's newest bytes only: `window` starts at the cut
// point. Nothing when the window, from its first character on, is not UTF-8.
std::optional<std::string_view> kept_from_window(std::string_view window);

// 36 characters: [0-9a-f] with hyphens at 8, 13, 18 and 23.
bool is_install_id(std::string_view text);

// A version 4 UUID in lower-case text from 16 random bytes.
std::string install_id_from_bytes(std::array<std::uint8_t, 16> bytes);

// --- files ---

// The whole file when it is readable and valid UTF-8.
std::optional<std::string> read_text_file(const fs::path& path);

// The queue as far as it counts: whole up to the cap, else only what the cap
// keeps of it, read from its end, so a file of any size costs the same.
// Nothing when it is missing, unreadable or not text.
std::optional<std::string> read_queue_text(const fs::path& path);

// Cuts the queue to its newest 1.5 MiB once it passes 2 MiB; an oversized
// file that is not text is deleted. The caller holds the file lock.
void trim_diag_queue_file(const fs::path& path);

// Deletes a file; false when it is still there afterwards (a read-only
// folder, an immutable file). A missing file counts as deleted.
bool remove_if_present(const fs::path& path);
using RemoveFile = std::function<bool(const fs::path&)>;

// Appends the lines drained from memory, in one write, then trims; the lines
// are dropped when diagnostics are off or a forget came since `seen` (the
// forget count read before the drain), checked under the lock, so nothing
// drained before a forget reaches the disk after it, even once switched on again.
void append_queue_lines(Shared& shared, const std::vector<std::string>& lines, std::uint64_t seen);

struct TakeOut {
  std::vector<std::string> lines;
  // False when the file could not be deleted: its lines stay in it, and
  // sending them would send them again at every run.
  bool removed = true;
};

// Reads and deletes the queue for a batch run; an unreadable or non-text
// file counts as empty and is deleted too. Lines come out only when the file
// is gone.
TakeOut take_out_queue(Shared& shared, const RemoveFile& remove = remove_if_present);

// Puts lines not sent back in front of whatever was appended since the
// take-out. Nothing while diagnostics are off or after a forget since the
// run that took them out began (`seen`, the forget count then).
void requeue_diag_lines(Shared& shared, const std::vector<std::string>& lines, std::uint64_t seen);

// The install id for a batch: the stored one when valid and no forget of it
// is owed or was taken, else a new one (from `random_bytes`) written to
// "id". Nothing when diagnostics are off or a forget came since `seen`
// (checked under the lock, so no id outlives a forget), when an earlier
// switch-off's record cannot be ended, or the new id cannot be written.
std::optional<std::string> install_id_for_batch(Shared& shared, std::uint64_t seen,
                                                const std::function<std::array<std::uint8_t, 16>()>& random_bytes);

}  // namespace diag
