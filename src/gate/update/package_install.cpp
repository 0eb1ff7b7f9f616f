#include "gate/update/package_install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "gate/update/os_error.hpp"
#include "gate/update/package_unpack.hpp"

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

// Removes the staging folder (and what it holds) when the step ends.
struct StagingFolder {
  fs::path path;
  ~StagingFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

bool exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

std::expected<void, std::string> install_package(std::span<const unsigned char> bytes, const InstallTarget& target,
                                                 const StartProgram& start) {
  const fs::path& dir = target.program_dir;
  struct stat installed {};
  if (::lstat(dir.c_str(), &installed) != 0 || !S_ISDIR(installed.st_mode))
    return std::unexpected("pasta da instalacao nao encontrada: " + dir.string());
  if (::faccessat(AT_FDCWD, (dir / installation_marker).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected("este programa nao esta instalado (sem " + std::string(installation_marker) +
                           " em " + dir.string() + "); instale a versao nova manualmente");
  if (::faccessat(AT_FDCWD, (dir / package_manager_marker).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
    return std::unexpected("este programa foi instalado pelo gerenciador de pacotes (" + dir.string() +
                           "); instale a versao nova por ele (apt)");
  if (::access(dir.c_str(), W_OK) != 0 || ::access(dir.parent_path().c_str(), W_OK) != 0)
    return std::unexpected("sem permissao para gravar em " + dir.string() +
                           "; instale a versao nova com a conta dona da instalacao");

  std::string pattern = (staging_parent(target) / ".skarvel-atualizacao-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(os_error("pasta de preparo", errno));
  StagingFolder staging{pattern};
  const fs::path fresh = staging.path / "nova";
  if (::mkdir(fresh.c_str(), 0700) != 0) return std::unexpected(os_error("pasta de preparo", errno));

  if (auto unpacked = unpack_package(bytes, fresh, target.unpack_limits); !unpacked) return std::unexpected(unpacked.error());
  const fs::path program = fresh / target.program_name;
  struct stat st {};
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
    return std::unexpected("o pacote nao tem o programa " + target.program_name);
  if (::chmod(fresh.c_str(), installed.st_mode & 07777) != 0) return std::unexpected(os_error("pasta nova", errno));

  if (!exchange(fresh, dir)) return std::unexpected(os_error("trocar a instalacao", errno));
  // From here `fresh` holds the old installation.
  if (auto started = start(dir / target.program_name, target.arguments); !started) {
    if (!exchange(fresh, dir)) {
      const int error = errno;
      staging.path.clear();  // it holds the old installation now: never removed
      return std::unexpected("a versao nova nao iniciou (" + started.error() + ") e a anterior ficou em " +
                             fresh.string() + ": " + std::strerror(error));
    }
    return std::unexpected("a versao nova nao iniciou: " + started.error() + "; a anterior voltou");
  }
  return {};
}
