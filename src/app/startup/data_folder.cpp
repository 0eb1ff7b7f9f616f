/*
 * Moves the older data folder into the current one under the roaming folder and reports one of
 * four outcomes. migrate_data_folder first tries one whole-folder rename, retried with pauses. If
 * the current folder already exists, or appears or is created after the retries, merge_entries
 * moves the top-level entries one by one. Every move goes through ops.rename_no_replace;
 * real_folder_move_ops backs it with renameat2 and a real sleep.
 */
#include "app/startup/data_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// lstat does not follow links, so a dangling link still counts as present.
bool exists_no_follow(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_link(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// stat follows links, so a link to a folder passes here; callers rule links out first with
// is_link.
bool is_folder(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::size_t merge_entries(const fs::path& from, const fs::path& to, const FolderMoveOps& ops) {
  // List first, move after: renaming out of a folder while reading it may
  // skip entries.
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return 0;
  // An iteration error ends the listing, but the entries already listed are still moved.
  for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  std::size_t moved = 0;
  for (const auto& entry : entries) {
    const fs::path destination = to / entry.filename();
    // An entry is skipped when the destination already exists or the entry is a link, so the
    // current folder's data wins. Example: old holds a.json and b.json, new holds a.json; only
    // b.json moves and the count is 1.
    if (exists_no_follow(destination) || is_link(entry)) continue;
    // A failed rename leaves the entry in the old folder and is not counted.
    if (ops.rename_no_replace(entry, destination)) ++moved;
  }
  return moved;
}

}  // namespace

std::string move_data_folder_outcome(const DataFolderMove& outcome) {
  switch (outcome.kind) {
    case DataFolderMove::Kind::Nada: return "Nada";
    case DataFolderMove::Kind::Movida: return "Movida";
    case DataFolderMove::Kind::Recusada: return "Recusada";
    case DataFolderMove::Kind::Mesclada: return "Mesclada(" + std::to_string(outcome.moved) + ")";
  }
  // Reached only for a value outside the four enumerators.
  return "Recusada";
}

FolderMoveOps real_folder_move_ops() {
  return FolderMoveOps{
      .rename_no_replace =
          [](const fs::path& from, const fs::path& to) {
            // RENAME_NOREPLACE makes the rename fail on an existing target, so a folder that
            // appears between the check and the rename is never replaced.
            return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
          },
      .sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); },
  };
}

DataFolderMove migrate_data_folder(const fs::path& roaming, const FolderMoveOps& ops) {
  using Kind = DataFolderMove::Kind;
  const fs::path old_dir = roaming / older_data_folder;
  const fs::path new_dir = roaming / current_data_folder;

  // Nothing at the old path, not even a link, means there is nothing to do.
  if (!exists_no_follow(old_dir)) return {Kind::Nada};
  if (is_link(old_dir) || is_link(new_dir) || !is_folder(old_dir)) return {Kind::Recusada};

  if (!exists_no_follow(new_dir)) {
    // The loop sleeps after each failed attempt, the last one included: 20 tries at 150 ms wait
    // 3000 ms in all.
    for (int attempt = 0; attempt < ops.tries; ++attempt) {
      if (ops.rename_no_replace(old_dir, new_dir)) return {Kind::Movida};
      ops.sleep(ops.pause);
    }
    // The current folder appeared during the retries, made by something else, so the move is
    // refused rather than merged into it.
    if (exists_no_follow(new_dir)) return {Kind::Recusada};
    std::error_code ec;
    // The rename kept failing: an empty current folder is made so the entries can be merged one by
    // one.
    fs::create_directories(new_dir, ec);
    if (ec) return {Kind::Recusada};
  }
  if (!is_folder(new_dir)) return {Kind::Recusada};

  const std::size_t moved = merge_entries(old_dir, new_dir, ops);
  ::rmdir(old_dir.c_str());  // only succeeds when nothing was left behind
  // Mesclada is reported even when no entry moved.
  return {Kind::Mesclada, moved};
}
