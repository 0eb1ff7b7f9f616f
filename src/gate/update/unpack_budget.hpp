#pragma once
// What unpacking a package may write: a compressed archive can expand to far
// more than its own size (a few megabytes of zeros to gigabytes), so the
// bytes written are counted against a cap, and the installation's file system
// must keep a reserve free, whatever the archive claims. Its entries are
// counted too: hundreds of thousands of empty files cost no bytes but keep
// the install busy for minutes and fill the file system's inodes.

#include <cstdint>
#include <optional>
#include <string>

struct UnpackLimits {
  std::uint64_t max_bytes = 1024ull * 1024 * 1024;  // four times the largest package downloaded
  std::uint64_t keep_free_bytes = 128ull * 1024 * 1024;
  std::uint64_t max_entries = 10'000;  // the installed program holds about a hundred
};

class UnpackBudget {
 public:
  explicit UnpackBudget(UnpackLimits limits) : limits_(limits) {}

  // Before writing `bytes` more: nothing when they may be written (and they
  // are counted), else why not. `free_bytes` is what the file system has
  // left for this user, nothing when it could not be read.
  std::optional<std::string> admit(std::uint64_t bytes, std::optional<std::uint64_t> free_bytes);

  // Before making one more entry (a file, a folder or a link): nothing when
  // it may be made (and it is counted), else why not.
  std::optional<std::string> admit_entry();

  std::uint64_t written() const { return written_; }

 private:
  UnpackLimits limits_;
  std::uint64_t written_ = 0;
  std::uint64_t entries_ = 0;
};
