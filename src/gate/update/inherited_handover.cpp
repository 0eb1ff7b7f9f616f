#include "gate/update/inherited_handover.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string>

#include "gate/update/handover_record.hpp"
#include "gate/update/staging_folder.hpp"
#include "gate/update/unfinished_handover.hpp"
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

// The socket's other end was made by the starter, under this user.
bool comes_from(int fd, pid_t starter) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
  return starter > 0 && peer.pid == starter && peer.uid == ::getuid();
}

}  // namespace

bool is_staging_folder_in(const fs::path& folder, const std::vector<fs::path>& parents) {
  if (!folder.is_absolute() || !has_name_prefix(folder, staging_prefix) || !folder_identity(folder)) return false;
  // By identity: the same folder may be named through another path.
  struct stat st {};
  if (::stat(folder.parent_path().c_str(), &st) != 0) return false;
  return std::ranges::any_of(parents, [&](const fs::path& parent) {
    struct stat p {};
    return ::stat(parent.c_str(), &p) == 0 && p.st_dev == st.st_dev && p.st_ino == st.st_ino;
  });
}

bool take_inherited_handover(const HandoverTrust& trust, const EnvLookup& env, std::chrono::milliseconds wait) {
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
  // Anyone can start this program with a socket and these variables; only
  // the program that started it, naming one of its staging folders, hands
  // over. Anything else ends this start before it acts on the folder.
  if (!comes_from(fd, trust.starter) || !is_staging_folder_in(fs::path(*folder), trust.staging_parents)) {
    ::close(fd);
    return false;
  }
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

void confirm_handover_and_finish(bool holds_instance) {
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
      // Only a hand-over of the installation this program runs from.
      auto attempt = try_named_lock(staging_owner_lock, taken->folder);
      const auto program = current_executable();
      if (attempt.outcome == NamedLockAttempt::Outcome::acquired && program) {
        SettleScope scope;
        scope.installation = program->parent_path();
        scope.program_name = program->filename().string();
        bool put_back = false;
        (void)settle_staging_folder(taken->folder, scope, put_back);
      }
    }
  }
  ::close(taken->fd);
}
