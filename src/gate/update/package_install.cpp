#include "gate/update/package_install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "common/file_io.hpp"
#include "gate/update/handover_record.hpp"
#include "gate/update/staging_folder.hpp"
#include "gate/update/os_error.hpp"
#include "gate/update/package_unpack.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"

namespace {

std::optional<dev_t> device_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// The folder the staging folder is made in: the preferred one when it can be
// had privately on the installation's file system, else the installation's
// parent.
fs::path staging_parent(const InstallTarget& target) {
  const fs::path fallback = target.program_dir.parent_path();
  if (target.preferred_staging.empty()) return fallback;
  std::error_code error;
  fs::create_directories(target.preferred_staging, error);
  if (error || ::chmod(target.preferred_staging.c_str(), 0700) != 0) return fallback;
  const auto preferred = device_of(target.preferred_staging);
  return preferred && preferred == device_of(fallback) ? target.preferred_staging : fallback;
}

// The staging folder and its owner lock: when the step ends, the folder is
// discarded while the lock is still held (the lock, a member, goes after
// the destructor's body), so no start settles it halfway removed.
struct StagingFolder {
  fs::path path;
  std::optional<NamedLock> owner;
  ~StagingFolder() {
    if (!path.empty()) discard_staging_folder(path);
  }
};

bool exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

std::optional<std::string> installability_error(const InstallTarget& target) {
  const fs::path& dir = target.program_dir;
  struct stat installed {};
  if (::lstat(dir.c_str(), &installed) != 0 || !S_ISDIR(installed.st_mode))
    return "pasta da instalacao nao encontrada: " + dir.string();
  if (::faccessat(AT_FDCWD, (dir / installation_marker).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0)
    return "este programa nao esta instalado (sem " + std::string(installation_marker) + " em " + dir.string() +
           "); instale a versao nova manualmente";
  if (::faccessat(AT_FDCWD, (dir / package_manager_marker).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
    return "este programa foi instalado pelo gerenciador de pacotes (" + dir.string() +
           "); atualize-o pelo gerenciador de pacotes (apt)";
  if (::access(dir.c_str(), W_OK) != 0 || ::access(dir.parent_path().c_str(), W_OK) != 0)
    return "sem permissao para gravar em " + dir.string() + "; instale a versao nova com a conta dona da instalacao";
  return std::nullopt;
}

std::expected<void, std::string> install_package(std::span<const unsigned char> bytes, const InstallTarget& target,
                                                 const StartCheck& check, const StartProgram& start) {
  if (auto refused = installability_error(target)) return std::unexpected(std::move(*refused));
  const fs::path& dir = target.program_dir;
  struct stat installed {};
  if (::lstat(dir.c_str(), &installed) != 0) return std::unexpected(os_error("pasta da instalacao", errno));

  std::string pattern = (staging_parent(target) / (std::string(staging_prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error("pasta de preparo", errno));
  StagingFolder staging{pattern, std::nullopt};
  // Held until this step ends: a later start leaves the folder to us meanwhile.
  auto owner = try_named_lock(staging_owner_lock, staging.path);
  if (owner.outcome != NamedLockAttempt::Outcome::acquired) return std::unexpected(std::string("pasta de preparo em uso"));
  staging.owner = std::move(owner.lock);
  // The swap slot: the new version until the swap, the old installation after it.
  const fs::path slot = staging.path / staging_swap_slot;
  if (::mkdir(slot.c_str(), 0700) != 0) return std::unexpected(os_error("pasta de preparo", errno));

  if (auto unpacked = unpack_package(bytes, slot, target.unpack_limits); !unpacked) return std::unexpected(unpacked.error());
  if (!holds_program(slot, target.program_name))
    return std::unexpected("o pacote nao tem o programa " + target.program_name);
  if (::chmod(slot.c_str(), installed.st_mode & 07777) != 0) return std::unexpected(os_error("pasta nova", errno));
  // A version that cannot even start never replaces one that works.
  if (auto checked = check(slot / target.program_name); !checked)
    return std::unexpected("a versao nova nao inicia: " + checked.error());

  HandoverRecord record;
  record.installation = dir;
  const auto identity = folder_identity(slot);
  if (!identity) return std::unexpected(os_error("pasta nova", errno));
  record.new_device = identity->first;
  record.new_inode = identity->second;
  const fs::path record_file = staging.path / staging_record;
  if (replace_file(record_file, handover_record_text(record), 0600) != ReplaceResult::replaced)
    return std::unexpected(std::string("registro da troca nao pode ser gravado"));

  if (!exchange(slot, dir)) return std::unexpected(os_error("trocar a instalacao", errno));
  const fs::path& old_installation = slot;
  HandoverStart site;
  site.folder = staging.path;
  site.record_started = [&](std::int32_t pid) {
    record.pid = pid;
    record.start_ticks = process_start_ticks(pid);
    return record.start_ticks &&
           replace_file(record_file, handover_record_text(record), 0600) == ReplaceResult::replaced;
  };
  if (auto started = start(dir / target.program_name, target.arguments, site); !started) {
    if (!exchange(old_installation, dir)) {
      const int error = errno;
      staging.path.clear();  // it holds the old installation now: never removed
      return std::unexpected("a versao nova nao iniciou (" + started.error() + ") e a anterior ficou em " +
                             old_installation.string() + ": " + std::strerror(error));
    }
    return std::unexpected("a versao nova nao iniciou: " + started.error() + "; a anterior voltou");
  }
  return {};
}
