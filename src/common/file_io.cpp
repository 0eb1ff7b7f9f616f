#include "common/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::string_view temp_infix = ".tmp.";
constexpr std::size_t temp_suffix_length = 6;  // mkstemp's XXXXXX

bool is_regular(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

// Opens a regular file to read, with its status; -1 for anything else. Non-
// blocking, so a FIFO without a writer cannot stall the open; the type is
// checked before the first read.
int open_regular_to_read(const fs::path& path, struct stat& st, int extra_flags = 0) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extra_flags);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The reader behind read_file_up_to and its no-follow form.
std::optional<std::string> read_regular_up_to(const fs::path& path, std::size_t limit, bool* too_large,
                                              int extra_flags) {
  if (too_large) *too_large = false;
  struct stat st{};
  const int fd = open_regular_to_read(path, st, extra_flags);
  if (fd < 0) return std::nullopt;
  auto refuse = [&] {
    if (too_large) *too_large = true;
    ::close(fd);
    return std::nullopt;
  };
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return refuse();
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > limit - out.size()) return refuse();  // grew while read
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

int open_regular_file(const fs::path& path) {
  struct stat st{};
  return open_regular_to_read(path, st);
}

std::optional<std::string> read_file(const fs::path& path) {
  return read_file_up_to(path, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> read_file_up_to(const fs::path& path, std::size_t limit, bool* too_large) {
  return read_regular_up_to(path, limit, too_large, 0);
}

std::optional<std::string> read_file_up_to_no_follow(const fs::path& path, std::size_t limit) {
  return read_regular_up_to(path, limit, nullptr, O_NOFOLLOW);
}

std::optional<std::string> read_file_tail(const fs::path& path, std::size_t limit, std::uintmax_t* size) {
  struct stat st{};
  const int fd = open_regular_to_read(path, st);
  if (fd < 0) return std::nullopt;
  const auto total = static_cast<std::uintmax_t>(st.st_size);
  if (size) *size = total;
  off_t at = total > limit ? static_cast<off_t>(total - limit) : 0;
  std::string out;
  out.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(total, limit)));
  std::size_t got = 0;
  while (got < out.size()) {  // a file that shrank meanwhile ends early
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    at += n;
  }
  ::close(fd);
  out.resize(got);
  return out;
}

bool write_file(const fs::path& path, std::string_view data) {
  // No O_TRUNC: the type check comes first (a FIFO or device is never
  // touched), and the old text stays until there is room for the new one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) return false;
  bool ok = is_regular(fd);
  // On a full disk a truncated file could not take its text again: the
  // room is claimed first, and a file system that cannot say goes on as before.
  if (ok && !data.empty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(data.size())) != 0)
    ok = errno == EOPNOTSUPP || errno == ENOSYS;
  ok = ok && write_all(fd, data) && ::ftruncate(fd, static_cast<off_t>(data.size())) == 0;
  return ::close(fd) == 0 && ok;
}

bool is_temp_name_of(const fs::path& target, std::string_view file_name) {
  const std::string prefix = target.filename().string() + std::string(temp_infix);
  return file_name.size() == prefix.size() + temp_suffix_length && file_name.starts_with(prefix);
}

ReplaceResult replace_file(const fs::path& target, std::string_view data, mode_t mode) {
  std::string temp = target.string() + std::string(temp_infix) + std::string(temp_suffix_length, 'X');
  // mkostemp opens with O_CREAT|O_EXCL: a fresh name, never a link's target.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return ReplaceResult::temp_not_created;
  bool ok = ::fchmod(fd, mode) == 0;
  ok = write_all(fd, data) && ok;
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return ReplaceResult::temp_not_written;
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return ReplaceResult::not_moved;
  }
  return ReplaceResult::replaced;
}

FolderLock::FolderLock(const fs::path& folder, Kind kind, Links links) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (links == Links::refuse) flags |= O_NOFOLLOW;
  fd_ = ::open(folder.c_str(), flags);
  if (fd_ < 0) return;
  const int op = kind == Kind::exclusive ? LOCK_EX : LOCK_SH;
  int rc;
  do {
    rc = ::flock(fd_, op);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}
