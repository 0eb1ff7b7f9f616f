#include "live/game_files/borderless_mode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "core/log.hpp"
#include "live/game_files/game_settings_file.hpp"
#include "live/game_files/window_mode_rewrite.hpp"

namespace live {
namespace {

std::string system_message(int error) { return std::generic_category().message(error); }

struct ReplaceFailure {
  int error;
  bool folder_refused;  // no new file could be made or moved there; the target is untouched
};

// Writes `data` to a new temporary file beside `target` with permission bits
// `mode`, flushes it, and renames it over `target`.
std::expected<void, ReplaceFailure> replace_keeping_mode(const std::filesystem::path& target, std::string_view data,
                                                         mode_t mode) {
  std::string temp = target.native() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReplaceFailure{errno, true});
  int error = 0;
  bool refused = false;
  if (!write_all(fd, data)) error = errno ? errno : EIO;
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) {
    error = errno;
    refused = error == EACCES || error == EPERM;
  }
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(ReplaceFailure{error, refused});
  }
  return {};
}

// Rewrites the file itself, so its owner, mode and links stay as they are.
// The new text is written over the old one before the rest is cut off, so
// the file is never seen empty. A file without its owner's write bit gets
// it for the write and loses it again afterwards.
std::expected<void, std::string> rewrite_in_place(const std::filesystem::path& target, std::string_view data,
                                                  const struct stat& st) {
  const mode_t mode = st.st_mode & 07777;
  const bool lend_write_bit = st.st_uid == ::geteuid() && (mode & S_IWUSR) == 0;
  if (lend_write_bit) (void)::chmod(target.c_str(), mode | S_IWUSR);
  int error = 0;
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = errno;
  } else {
    struct stat now {};
    if (::fstat(fd, &now) != 0) error = errno;
    else if (!S_ISREG(now.st_mode)) error = EINVAL;
    if (error == 0 && !write_all(fd, data)) error = errno ? errno : EIO;
    if (error == 0 && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (lend_write_bit) (void)::chmod(target.c_str(), mode);
  if (error != 0) return std::unexpected(system_message(error));
  return {};
}

}  // namespace

std::filesystem::path window_mode_backup_path(const std::filesystem::path& settings_file) {
  return std::filesystem::path(settings_file).replace_extension("ini.antes-oskuna");
}

std::expected<void, std::string> write_borderless_mode(const std::optional<std::filesystem::path>& settings_file) {
  if (!settings_file) return std::unexpected("sem_pasta");
  bool too_large = false;
  const auto text = read_file_up_to(*settings_file, max_game_settings_size, &too_large);
  if (too_large) return std::unexpected("ini_grande");
  if (!text || utf8_sanitize(*text) != *text) return std::unexpected("sem_ini");

  // Renaming over a link would replace the link; the game reads its target.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(*settings_file, ec);
  if (ec) target = *settings_file;

  struct stat st {};
  const bool have_mode = ::stat(target.c_str(), &st) == 0;
  const int stat_error = errno;

  const std::filesystem::path backup = window_mode_backup_path(*settings_file);
  struct stat backup_st {};
  if (::stat(backup.c_str(), &backup_st) != 0) {
    (void)replace_keeping_mode(backup, *text, have_mode ? (st.st_mode & 07777) : 0644);
  }

  if (!have_mode) return std::unexpected(system_message(stat_error));
  const std::string data = rewrite_window_mode(*text);

  // A new file moved into place would belong to this user: another user's
  // file is rewritten where it stands.
  if (st.st_uid != ::geteuid()) {
    auto written = rewrite_in_place(target, data, st);
    app_log("app", written ? "modo de janela: o arquivo é de outro usuário, reescrito no lugar (dono e modo mantidos)"
                           : "modo de janela: o arquivo é de outro usuário e não pôde ser reescrito no lugar: " +
                                 written.error());
    return written;
  }
  const auto replaced = replace_keeping_mode(target, data, st.st_mode & 07777);
  if (replaced) {
    app_log("app", "modo de janela: arquivo substituído por uma cópia nova");
    return {};
  }
  if (!replaced.error().folder_refused) return std::unexpected(system_message(replaced.error().error));
  // The folder takes no new file, while the file itself may still be writable.
  auto written = rewrite_in_place(target, data, st);
  app_log("app", "modo de janela: a pasta não aceita arquivo novo (" + system_message(replaced.error().error) +
                     (written ? "), arquivo reescrito no lugar" : "), nem reescrito no lugar: " + written.error()));
  return written;
}

}  // namespace live
