/*
 * Walks the staging parents for folders left by an earlier hand-over and takes each folder's owner
 * lock. It turns what the folder shows into facts for settle_handover, then carries out the
 * decision: swap the old installation back, or only discard the folder. Each folder acted on
 * yields one log note, and put_back is raised when the old installation returned.
 */
#include "gate/update/unfinished_handover.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "gate/update/handover_record.hpp"
#include "gate/update/staging_folder.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"

std::vector<fs::path> staging_parents(const fs::path& installation, const std::optional<fs::path>& data_folder) {
  std::vector<fs::path> parents;
  if (data_folder) parents.push_back(*data_folder / "atualizacao");
  parents.push_back(installation.parent_path());
  return parents;
}

std::optional<std::string> settle_staging_folder(const fs::path& folder, const SettleScope& scope, bool& put_back) {
  const auto record = read_staging_record(folder);
  // A folder without a readable record is still settled, with record_found false and the other
  // facts at their defaults.
  if (record && record->installation != scope.installation) return std::nullopt;  // another installation's

  const fs::path slot = folder / staging_swap_slot;
  HandoverFacts facts;
  facts.record_found = record.has_value();
  if (record) {
    const std::pair<std::uint64_t, std::uint64_t> fresh{record->new_device, record->new_inode};
    // A new program that never reached its set-up has had its chance: it
    // and whatever it started go before the installation is touched.
    if (!has_mark(folder, staging_confirmed) && record->pid && record->start_ticks)
      (void)end_process_group(*record->pid, *record->start_ticks, std::chrono::milliseconds(5000));
    // Read after the group is ended, so a confirmation written while it was being stopped still
    // counts.
    facts.confirmed = has_mark(folder, staging_confirmed);
    // Identities are device and inode pairs from lstat, so a link standing in the installation's
    // place or in the slot never matches the recorded new program.
    facts.installation_is_new = folder_identity(scope.installation) == fresh;
    facts.slot_holds_new = folder_identity(slot) == fresh;
    facts.slot_holds_program = holds_program(slot, scope.program_name);
  }
  switch (settle_handover(facts)) {
    case HandoverSettlement::Leave:
      return std::nullopt;
    case HandoverSettlement::PutOldBack:
      // RENAME_EXCHANGE swaps the slot and the installation in one step, so there is no moment
      // with neither in place. On failure the folder is not discarded and stays for a later start.
      if (::renameat2(AT_FDCWD, slot.c_str(), AT_FDCWD, scope.installation.c_str(), RENAME_EXCHANGE) != 0)
        return "atualizacao interrompida: a versao anterior nao pode voltar de " + slot.string();
      put_back = true;
      discard_staging_folder(folder);
      return "atualizacao interrompida: a versao nova nao confirmou, a anterior voltou";
    case HandoverSettlement::KeepUnconfirmed:
      discard_staging_folder(folder);
      return "atualizacao interrompida: a versao nova nao confirmou, mas " + slot.string() +
             " nao e uma instalacao com o programa; a instalacao ficou como estava";
    case HandoverSettlement::RemoveStaging:
      discard_staging_folder(folder);
      return facts.confirmed ? "atualizacao concluida: restos da versao anterior removidos"
                             : "atualizacao interrompida: restos removidos";
  }
  return std::nullopt;
}

SettleOutcome settle_unfinished_handovers(const SettleScope& scope) {
  SettleOutcome outcome;
  for (const auto& parent : scope.parents) {
    remove_discarded_folders(parent);
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path folder = it->path();
      // `skip` keeps this program from settling the hand-over it is itself the new side of, and
      // folder_identity leaves out links and anything that is not a folder.
      if (!has_name_prefix(folder, staging_prefix) || folder == scope.skip || !folder_identity(folder)) continue;
      // The owner makes its lock first thing; a folder without one is being made.
      const fs::path lock_path = folder / (std::string(staging_owner_lock) + ".lock");
      struct stat st {};
      if (::lstat(lock_path.c_str(), &st) != 0) continue;
      auto attempt = try_named_lock(staging_owner_lock, folder);
      // The attempt stays in scope until the folder is settled; any outcome but acquired leaves
      // the folder alone.
      if (attempt.outcome != NamedLockAttempt::Outcome::acquired) continue;  // its owner still waits
      if (const auto note = settle_staging_folder(folder, scope, outcome.put_back)) outcome.notes.push_back(*note);
    }
  }
  return outcome;
}
