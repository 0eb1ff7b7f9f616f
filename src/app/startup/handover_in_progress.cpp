/*
 * Decides whether another program's update hand-over of this installation is under way.
 * this_program_handover_scope gathers the installation folder, the parents where staging folders
 * are made and this program's own hand-over folder. scan_staging_folders lists the staging folders
 * under those parents with their owner-lock state and recorded installation. handover_in_progress
 * applies the rule to that list, and handover_in_progress_now chains all three.
 */
#include "app/startup/handover_in_progress.hpp"

#include <string>
#include <system_error>

#include "gate/update/handover_record.hpp"
#include "gate/update/inherited_handover.hpp"
#include "gate/update/staging_folder.hpp"
#include "gate/update/unfinished_handover.hpp"
#include "platform/folders.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"

namespace {

// Whether `path` is `folder` or lies inside it, by their names.
bool within(const fs::path& path, const fs::path& folder) {
  // Normalising first lets trailing separators and "." parts compare by component. Example:
  // "/opt/x/app" against "/opt/x/" compares "/", "opt" and "x", skips the empty last part, and
  // returns true.
  const fs::path p = path.lexically_normal();
  const fs::path f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // the trailing separator of a folder's name
    // The path ran out of components first, or a component differs, so it lies outside the folder.
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent compares file identity, so two spellings of one folder match; an error counts as
  // not the same.
  return a == b || fs::equivalent(a, b, ec);
}

}  // namespace

bool handover_in_progress(std::span<const StagingFolderSeen> folders, const fs::path& installation) {
  for (const auto& seen : folders) {
    if (seen.own || !seen.owner_lock_held) continue;
    // A held folder without a record is still being made: its owner holds
    // the instance until the record is written, so it is no concern yet.
    if (seen.installation && *seen.installation == installation) return true;
    if (within(installation, seen.folder)) return true;
  }
  return false;
}

std::vector<StagingFolderSeen> scan_staging_folders(const HandoverScope& scope) {
  std::vector<StagingFolderSeen> found;
  for (const auto& parent : scope.parents) {
    std::error_code ec;
    // An unreadable parent or an iteration error ends that parent's listing, and the scan goes on
    // with the next parent.
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path folder = it->path();
      // Only entries whose names carry the staging prefix and that yield a folder identity are
      // kept.
      if (!has_name_prefix(folder, staging_prefix) || !folder_identity(folder)) continue;
      StagingFolderSeen seen;
      seen.folder = folder;
      seen.own = scope.own && same_folder(folder, *scope.own);
      seen.owner_lock_held = named_lock_held(staging_owner_lock, folder);
      // Without a readable record the installation stays empty, and only the `within` test can
      // then match this folder.
      if (const auto record = read_staging_record(folder)) seen.installation = record->installation;
      found.push_back(std::move(seen));
    }
  }
  return found;
}

std::optional<HandoverScope> this_program_handover_scope() {
  const auto program = current_executable();
  if (!program) return std::nullopt;
  HandoverScope scope;
  scope.installation = program->parent_path();
  scope.parents = staging_parents(scope.installation, app_identifier_dir());
  scope.own = inherited_handover_folder();
  return scope;
}

bool handover_in_progress_now() {
  const auto scope = this_program_handover_scope();
  // An unreadable program path yields false, so the start does not wait.
  if (!scope) return false;
  return handover_in_progress(scan_staging_folders(*scope), scope->installation);
}
