/*
 * Inspects a staging folder with lstat only, so a link planted in it is seen as a link and never
 * followed, and removes the folder once its hand-over is decided. A discard first renames the
 * folder to the discard prefix, so a removal cut short leaves only a discard-named folder, which
 * remove_discarded_folders clears at a later pass.
 */
#include "gate/update/staging_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "common/file_io.hpp"

namespace {

bool lstat_ok(const fs::path& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

// Makes a rename in the folder last before what follows it.
void sync_folder(const fs::path& folder) {
  // O_DIRECTORY makes the open fail on anything but a folder, and a failed open skips the sync
  // without reporting it.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_identity(const fs::path& path) {
  struct stat st {};
  if (!lstat_ok(path, st) || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

bool has_mark(const fs::path& folder, std::string_view mark) {
  struct stat st {};
  return lstat_ok(folder / mark, st) && S_ISREG(st.st_mode);
}

bool holds_program(const fs::path& folder, std::string_view program_name) {
  struct stat st {};
  if (!lstat_ok(folder, st) || !S_ISDIR(st.st_mode)) return false;
  return lstat_ok(folder / program_name, st) && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

std::optional<HandoverRecord> read_staging_record(const fs::path& folder) {
  const auto text = read_file_up_to_no_follow(folder / staging_record, 64 * 1024);
  return text ? parse_handover_record(*text) : std::nullopt;
}

bool has_name_prefix(const fs::path& path, std::string_view prefix) {
  const std::string name = path.filename().string();
  // The name must be strictly longer than the prefix, so with a prefix of `x-` the name `x-` is
  // not a match and `x-1` is.
  return name.size() > prefix.size() && name.starts_with(prefix);
}

void discard_staging_folder(const fs::path& folder) {
  const std::string name = folder.filename().string();
  fs::path target = folder;
  if (has_name_prefix(folder, staging_prefix)) {
    // The part after the staging prefix is kept, so the discard name pairs with the folder it came
    // from. RENAME_NOREPLACE refuses when that name already exists, and the folder is then removed
    // where it stands.
    const fs::path discard = folder.parent_path() / (std::string(discard_prefix) + name.substr(staging_prefix.size()));
    if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, discard.c_str(), RENAME_NOREPLACE) == 0) {
      target = discard;
      sync_folder(folder.parent_path());
    }
  }
  if (target == folder) {
    (void)::unlink((folder / staging_record).c_str());
    sync_folder(folder);
  }
  std::error_code ignored;
  // Errors are ignored here; a removal left partial under a discard name is cleared by
  // remove_discarded_folders at a later pass.
  fs::remove_all(target, ignored);
}

void remove_discarded_folders(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    if (!has_name_prefix(folder, discard_prefix) || !folder_identity(folder)) continue;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}
