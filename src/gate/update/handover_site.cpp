#include "gate/update/handover_site.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <mutex>
#include <system_error>

#include "common/file_io.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"
#include "platform/report_channel.hpp"

namespace {

struct Inherited {
  int fd = -1;
  fs::path folder;
};

std::mutex inherited_guard;
std::optional<Inherited> inherited;

bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void remove_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// One staging folder, its lock held.
std::optional<std::string> settle_folder(const fs::path& folder, const SettleScope& scope, bool& put_back) {
  const auto text = read_file_up_to(folder / staging_record, 64 * 1024);
  const auto record = text ? parse_handover_record(*text) : std::nullopt;
  if (record && record->installation != scope.installation) return std::nullopt;  // another installation's

  HandoverFacts facts;
  facts.record = record.has_value();
  if (record) {
    const std::pair<std::uint64_t, std::uint64_t> fresh{record->new_device, record->new_inode};
    // A new program that never reached its set-up has had its chance: it
    // and whatever it started go before the installation is touched.
    if (!exists_no_follow(folder / staging_confirmed) && record->pid && record->start_ticks)
      (void)end_process_group(*record->pid, *record->start_ticks, std::chrono::milliseconds(5000));
    facts.confirmed = exists_no_follow(folder / staging_confirmed);
    facts.installation_is_new = folder_identity(scope.installation) == fresh;
    facts.staged_is_new = folder_identity(folder / staging_tree) == fresh;
  }
  switch (settle_handover(facts)) {
    case HandoverSettlement::Leave:
      return std::nullopt;
    case HandoverSettlement::PutOldBack: {
      const fs::path old = folder / staging_tree;
      if (::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, scope.installation.c_str(), RENAME_EXCHANGE) != 0)
        return "atualizacao interrompida: a versao anterior nao pode voltar de " + old.string();
      put_back = true;
      remove_folder(folder);
      return "atualizacao interrompida: a versao nova nao confirmou, a anterior voltou";
    }
    case HandoverSettlement::RemoveStaging:
      remove_folder(folder);
      return facts.confirmed ? "atualizacao concluida: restos da versao anterior removidos"
                             : "atualizacao interrompida: restos removidos";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_identity(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

SettleOutcome settle_unfinished_handovers(const SettleScope& scope) {
  SettleOutcome outcome;
  for (const auto& parent : scope.parents) {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path folder = it->path();
      if (!folder.filename().string().starts_with(staging_prefix) || folder == scope.skip) continue;
      if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
      // The owner makes its lock first thing; a folder without one is being made.
      const fs::path lock_path = folder / (std::string(staging_owner_lock) + ".lock");
      if (!exists_no_follow(lock_path)) continue;
      auto attempt = try_named_lock(staging_owner_lock, folder);
      if (attempt.outcome != NamedLockAttempt::Outcome::acquired) continue;  // its owner still waits
      if (const auto note = settle_folder(folder, scope, outcome.put_back)) outcome.notes.push_back(*note);
    }
  }
  return outcome;
}

bool take_inherited_handover(const EnvLookup& env, std::chrono::milliseconds wait) {
  const auto fd_text = env(handover_fd_variable);
  const auto folder = env(handover_folder_variable);
  ::unsetenv(handover_fd_variable);
  ::unsetenv(handover_folder_variable);
  if (!fd_text || !folder) return true;
  int fd = -1;
  const auto [end, error] = std::from_chars(fd_text->data(), fd_text->data() + fd_text->size(), fd);
  if (error != std::errc() || end != fd_text->data() + fd_text->size() || fd < 3) return true;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return true;
  // Ours alone: nothing this program starts (its helper, the web engine) may
  // report in its name.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Until the old program has recorded this one, nothing could end it should
  // the old program die: a later start would put the old installation back
  // under a new version still running.
  if (wait_go_ahead(fd, wait) != ReportNews::Reported) {
    ::close(fd);
    return false;
  }
  std::lock_guard guard(inherited_guard);
  inherited = Inherited{fd, fs::path(*folder)};
  return true;
}

std::optional<fs::path> inherited_handover_folder() {
  std::lock_guard guard(inherited_guard);
  if (!inherited) return std::nullopt;
  return inherited->folder;
}

void report_set_up_reached(bool holds_instance) {
  std::optional<Inherited> taken;
  {
    std::lock_guard guard(inherited_guard);
    taken.swap(inherited);
  }
  if (!taken) return;
  if (holds_instance) {
    // Marked on disk first: should the old program end before it acts on
    // the report, whoever settles the folder later knows this version works.
    const fs::path mark = taken->folder / staging_confirmed;
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    if (!send_report(taken->fd)) {
      // The old program is gone: what it left is this program's to remove.
      auto attempt = try_named_lock(staging_owner_lock, taken->folder);
      const auto text = read_file_up_to(taken->folder / staging_record, 64 * 1024);
      const auto record = text ? parse_handover_record(*text) : std::nullopt;
      bool put_back = false;
      if (attempt.outcome == NamedLockAttempt::Outcome::acquired && record)
        (void)settle_folder(taken->folder, SettleScope{record->installation, {}, {}}, put_back);
    }
  }
  ::close(taken->fd);
}
