/*
 * Splits, caps and checks the text of the disk queue, and makes and validates install ids.
 * Functions that touch files take shared.file_lock themselves, and each write first checks
 * still_on(seen) under that lock, so a forget since the caller's snapshot discards it. Lines are
 * appended in one O_APPEND write and the file is trimmed when it passes the cap. take_out_queue
 * reads and deletes the file under one lock. requeue_diag_lines puts unsent lines back ahead of
 * newer ones. install_id_for_batch reuses or replaces "id" through the forget functions that track
 * owed ids.
 */
#include "gate/diag/queue_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "gate/diag/forget.hpp"

namespace diag {
namespace {

// Every line, the last included, ends in a feed, so a later append starts on a line of its own.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text.append(line).push_back('\n');
  return text;
}

// O_APPEND in one write: a crash loses at most the tail being written, which
// the next batch run discards as a line that does not parse.
void append_text(const fs::path& path, std::string_view text) {
  // O_NOFOLLOW refuses a symlink as the last component, O_NONBLOCK keeps a FIFO from blocking the
  // open, and the fstat check below writes only into a regular file; any failure drops the text
  // silently.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)write_all(fd, text);
  ::close(fd);
}

}  // namespace

std::vector<std::string> split_queue_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // "a\r\nb\n\nc" gives {"a", "b", "c"}; a final line with no feed keeps any trailing '\r'.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

namespace {

// Skips UTF-8 continuation bytes (10xxxxxx), so a cut through a multi-byte character moves to the
// next lead byte.
std::string_view from_character_start(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

// Drops the partial first line; with no feed at all, nothing is kept.
std::string_view after_first_feed(std::string_view text) {
  const std::size_t feed = text.find('\n');
  if (feed == std::string_view::npos) return {};
  return text.substr(feed + 1);
}

// Valid when sanitizing changes nothing.
bool is_utf8(std::string_view text) { return utf8_sanitize(text) == text; }

}  // namespace

std::string_view queue_tail_to_keep(std::string_view text) {
  if (text.size() <= queue_file_keep) return text;
  // With a 2.5 MiB text, the cut lands 1 572 864 bytes before the end, then moves forward past
  // continuation bytes and up to the next feed.
  return after_first_feed(from_character_start(text.substr(text.size() - queue_file_keep)));
}

std::optional<std::string_view> kept_from_window(std::string_view window) {
  window = from_character_start(window);
  // The window is checked whole, before the partial first line is dropped.
  if (!is_utf8(window)) return std::nullopt;
  return after_first_feed(window);
}

bool is_install_id(std::string_view text) {
  // Only the shape is checked: any version digit passes, and upper-case hex is rejected.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string install_id_from_bytes(std::array<std::uint8_t, 16> bytes) {
  // Sets the version nibble to 4 and the top variant bits to 10; the hyphens before bytes 4, 6, 8
  // and 10 fall at text positions 8, 13, 18 and 23, as is_install_id expects.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(digits[bytes[i] >> 4]);
    id.push_back(digits[bytes[i] & 0x0F]);
  }
  return id;
}

std::optional<std::string> read_text_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text || !is_utf8(*text)) return std::nullopt;
  return text;
}

std::optional<std::string> read_queue_text(const fs::path& path) {
  std::uintmax_t size = 0;
  // Reads at most the cap from the end and reports the file's full size in size.
  auto text = read_file_tail(path, queue_file_cap, &size);
  if (!text) return std::nullopt;
  if (size <= queue_file_cap) {
    if (!is_utf8(*text)) return std::nullopt;
    return text;
  }
  // Of an oversized file, only the last 1.5 MiB of what was read are kept, cut as
  // queue_tail_to_keep would.
  const std::string_view window = std::string_view(*text).substr(text->size() - std::min(text->size(), queue_file_keep));
  const auto kept = kept_from_window(window);
  if (!kept) return std::nullopt;
  return std::string(*kept);
}

void trim_diag_queue_file(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error || size <= queue_file_cap) return;
  const auto text = read_queue_text(path);
  if (!text) {
    // A failed removal is ignored here.
    fs::remove(path, error);
    return;
  }
  (void)replace_file(path, *text);
}

bool remove_if_present(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  return !error || error == std::errc::no_such_file_or_directory;
}

void append_queue_lines(Shared& shared, const std::vector<std::string>& lines, std::uint64_t seen) {
  const auto path = shared.diag_queue_path();
  // Checked before the lock, so no-op calls never wait for it.
  if (lines.empty() || !path) return;
  std::lock_guard guard(shared.file_lock);
  if (!shared.still_on(seen)) return;
  append_text(*path, joined_lines(lines));
  // Trimmed under the same lock, so the trim cannot race another append.
  trim_diag_queue_file(*path);
}

TakeOut take_out_queue(Shared& shared, const RemoveFile& remove) {
  const auto path = shared.diag_queue_path();
  if (!path) return {};
  std::optional<std::string> text;
  {
    std::lock_guard guard(shared.file_lock);
    text = read_queue_text(*path);
    // Reading and deleting under one lock keeps an append from landing in between and being lost;
    // if deletion fails, no lines come out.
    if (!remove(*path)) return {{}, false};
  }
  // Parsing happens after the lock is released.
  return {text ? split_queue_lines(*text) : std::vector<std::string>{}, true};
}

void requeue_diag_lines(Shared& shared, const std::vector<std::string>& lines, std::uint64_t seen) {
  const auto path = shared.diag_queue_path();
  if (lines.empty() || !path) return;
  std::lock_guard guard(shared.file_lock);
  if (!shared.still_on(seen)) return;
  const std::string current = read_queue_text(*path).value_or(std::string());
  (void)replace_file(*path, joined_lines(lines) + current);
  trim_diag_queue_file(*path);
}

std::optional<std::string> install_id_for_batch(Shared& shared, std::uint64_t seen,
                                                const std::function<std::array<std::uint8_t, 16>()>& random_bytes) {
  const auto path = shared.diag_id_path();
  if (!path) return std::nullopt;
  std::lock_guard guard(shared.file_lock);
  if (!shared.still_on(seen)) return std::nullopt;
  // Switched on again: an earlier switch-off's record must not outlast the
  // new id, or a restart would switch off again.
  if (!end_switch_off_record(shared)) return std::nullopt;
  if (const auto stored = read_file(*path)) {
    // Surrounding white space, such as a trailing feed, does not spoil an otherwise valid id.
    const std::string_view id = trim_white_space(*stored);
    if (is_install_id(id)) {
      if (!forget_owed_or_taken(shared, id)) return std::string(id);
      // An id with a forget owed or taken is never reused; its owed forget must reach "esquecer"
      // before "id" is overwritten, or no id is given.
      if (!write_down_owed(shared, id)) return std::nullopt;
    }
  }
  std::string id = install_id_from_bytes(random_bytes());
  // Anything short of a full replacement gives no id.
  if (replace_file(*path, id) != ReplaceResult::replaced) return std::nullopt;
  return id;
}

}  // namespace diag
