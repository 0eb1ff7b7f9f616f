#pragma once
// Whole-file reads and crash-safe rewrites that never follow a link planted
// in the way of a write and never block on a FIFO or a device.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

// Writes every byte, retrying short writes and interruptions.
bool write_all(int fd, std::string_view data);

// The whole content of a regular file (a link to one is followed), or
// nothing when it is missing, unreadable or anything but a regular file: a
// FIFO, a device or a folder counts as missing and is opened without
// blocking.
std::optional<std::string> read_file(const fs::path& path);

// A regular file (a link to one is followed) opened to read, for a reader
// that takes it in pieces; the caller closes the descriptor. -1 when it is
// missing, unreadable or anything but a regular file, which is opened
// without blocking and never read, as in read_file.
int open_regular_file(const fs::path& path);

// As read_file, for a file that must stay small: one larger than `limit`
// bytes (or growing past it while read) is refused without being read
// whole, and `too_large`, when given, tells that case from the others.
std::optional<std::string> read_file_up_to(const fs::path& path, std::size_t limit, bool* too_large = nullptr);

// As read_file_up_to, for a file that must be the one named, not a link to
// one elsewhere: a link counts as missing.
std::optional<std::string> read_file_up_to_no_follow(const fs::path& path, std::size_t limit);

// The last `limit` bytes of a regular file (all of it when smaller), without
// reading what comes before them, so memory stays flat whatever the file's
// size; `size`, when given, gets the file's whole size. Missing, unreadable
// and non-regular files give nothing, as in read_file.
std::optional<std::string> read_file_tail(const fs::path& path, std::size_t limit, std::uintmax_t* size = nullptr);

// Creates or rewrites `path` with `data`, directly. Refuses a link at `path`
// and anything but a regular file there; where the disk has no room for
// `data`, the file keeps what it held.
bool write_file(const fs::path& path, std::string_view data);

enum class ReplaceResult {
  replaced,          // the target now holds the data
  temp_not_created,  // the temporary file could not be opened at all
  temp_not_written,  // writing or flushing it failed; the target is untouched
  not_moved,         // the complete temporary file could not be moved over the target
};

// Writes `data` to a temporary file of a fresh name beside `target`
// ("<name>.tmp.XXXXXX", created exclusively, so no link or file already
// there is ever opened), flushes it to disk, then renames it over `target`,
// so a crash or a full disk never leaves a half-written target and two
// writers never share a temporary file. A link at `target` is replaced, not
// written through. The temporary file never stays behind.
ReplaceResult replace_file(const fs::path& target, std::string_view data, mode_t mode = 0644);

// True for the names replace_file gives its temporary files for `target`.
bool is_temp_name_of(const fs::path& target, std::string_view file_name);

// An advisory lock on a folder, shared by every process and thread that
// locks the same folder (flock on the folder's own descriptor), so writers
// of the files inside take turns. Blocks until granted; released with the
// object. Not held when the folder cannot be opened (missing, or a link
// when links are refused), and then nothing is locked.
class FolderLock {
 public:
  enum class Kind { shared, exclusive };
  enum class Links { follow, refuse };
  explicit FolderLock(const fs::path& folder, Kind kind = Kind::exclusive, Links links = Links::follow);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // The folder's descriptor while held, for *at() calls; -1 otherwise.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};
