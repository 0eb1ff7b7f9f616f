/*
 * Appends single lines to a rotating application log that several processes share. A process-wide
 * mutex orders threads and an exclusive lock on the log folder orders processes. Under both locks,
 * the file is rotated when over the size limit, then opened, checked and appended to. Time stamps
 * are days since 1970 plus the UTC time of day.
 */
#include "core/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <mutex>
#include <system_error>

#include "common/clock.hpp"
#include "common/file_io.hpp"
#include "platform/folders.hpp"

namespace {

std::mutex log_lock;

// Takes a value from 0 to 99 and writes it as two digits with a leading zero, so 7 gives "07".
void append_two_digits(std::string& out, std::int64_t value) {
  out.push_back(static_cast<char>('0' + value / 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::optional<fs::path> log_dir() {
  auto dir = app_identifier_dir();
  if (!dir) return std::nullopt;
  return *dir / "logs";
}

std::string format_log_line(std::int64_t unix_ms, std::string_view tag, std::string_view message) {
  // For example, 90,061,000 ms is 90,061 s, which is day 1 with 3,661 s left, so the line starts
  // "d1 01:01:01Z".
  const std::int64_t seconds = unix_ms < 0 ? 0 : unix_ms / 1000;
  std::array<char, 24> days{};
  const auto end = std::to_chars(days.data(), days.data() + days.size(), seconds / 86400).ptr;

  std::string line;
  line.reserve(24 + tag.size() + message.size());
  line.push_back('d');
  line.append(days.data(), end);
  line.push_back(' ');
  append_two_digits(line, (seconds / 3600) % 24);
  line.push_back(':');
  append_two_digits(line, (seconds / 60) % 60);
  line.push_back(':');
  append_two_digits(line, seconds % 60);
  line.append("Z [").append(tag).append("] ").append(message).push_back('\n');
  return line;
}

void append_log_line(const fs::path& dir, std::int64_t (*clock)(), std::string_view tag,
                     std::string_view message) {
  std::lock_guard guard(log_lock);
  std::error_code ec;
  // Errors are ignored here; a folder that still does not exist makes the lock fail and the call
  // return.
  fs::create_directories(dir, ec);

  // The folder is locked against the other processes writing this log, so
  // the size test, the rotation and the append stay one step. Neither a
  // linked folder nor a linked app.log is written through.
  const FolderLock folder(dir, FolderLock::Kind::exclusive, FolderLock::Links::refuse);
  if (!folder.held()) return;
  struct stat st{};
  if (::fstatat(folder.fd(), "app.log", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uintmax_t>(st.st_size) > log_rotate_above) {
    (void)::renameat(folder.fd(), "app.log", folder.fd(), "app.1.log");
  }

  const int fd = ::openat(folder.fd(), "app.log",
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return;
  // O_NONBLOCK keeps a FIFO at app.log from blocking the open, and this check writes to nothing
  // but a regular file.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // The clock is read once the file is open, so lines stay in time order.
    (void)write_all(fd, format_log_line(clock(), tag, message));
  }
  ::close(fd);
}

void app_log(std::string_view tag, std::string_view message) {
  auto dir = log_dir();
  if (!dir) return;
  append_log_line(*dir, &unix_time_ms, tag, message);
}

void remove_legacy_logs() {
  auto local = local_app_data();
  if (!local) return;
  for (const char* name : {"zor-debug.log", "zor-pacotes.log", "zor-ritmo.log"}) {
    std::error_code ec;
    fs::remove(*local / name, ec);
  }
}
