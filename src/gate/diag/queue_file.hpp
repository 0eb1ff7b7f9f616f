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

// 36 characters: [0-9a-f] with hyphens at 8, 13, 18 and 23.
bool is_install_id(std::string_view text);

// A version 4 UUID in lower-case text from 16 random bytes.
std::string install_id_from_bytes(std::array<std::uint8_t, 16> bytes);

// --- files ---

// The whole file when it is readable and valid UTF-8.
std::optional<std::string> read_text_file(const fs::path& path);

// Cuts the queue to its newest 1.5 MiB once it passes 2 MiB; an oversized
// file that is not text is deleted. The caller holds the file lock.
void trim_diag_queue_file(const fs::path& path);

// Appends the lines drained from memory, in one write, then trims; the lines
// are dropped when diagnostics were switched off meanwhile (checked under
// the lock, so nothing drained before a forget reaches the disk after it).
void append_queue_lines(Shared& shared, const std::vector<std::string>& lines);

// Reads and deletes the queue for a batch run; an unreadable or non-text
// file counts as empty and is deleted too.
std::vector<std::string> take_out_queue(Shared& shared);

// Puts lines not sent back in front of whatever was appended since the
// take-out. Nothing while diagnostics are off.
void requeue_diag_lines(Shared& shared, const std::vector<std::string>& lines);

// The install id for a batch: the stored one when valid, else a new one
// (from `random_bytes`) written to "id". Nothing when diagnostics are off
// (checked under the lock, so no id outlives a forget) or the new id cannot
// be written.
std::optional<std::string> install_id_for_batch(Shared& shared,
                                                const std::function<std::array<std::uint8_t, 16>()>& random_bytes);

}  // namespace diag
