#include "live/game_files/borderless_mode.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "live/game_files/window_mode_rewrite.hpp"

namespace live {
namespace {

std::string system_message(int error) { return std::generic_category().message(error); }

// Writes `data` to a new temporary file beside `target` with permission bits
// `mode`, flushes it, and renames it over `target`.
std::expected<void, std::string> replace_keeping_mode(const std::filesystem::path& target, std::string_view data,
                                                      mode_t mode) {
  std::string temp = target.native() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_message(errno));
  int error = 0;
  if (!write_all(fd, data)) error = errno ? errno : EIO;
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(system_message(error));
  }
  return {};
}

}  // namespace

std::filesystem::path window_mode_backup_path(const std::filesystem::path& settings_file) {
  return std::filesystem::path(settings_file).replace_extension("ini.antes-oskuna");
}

std::expected<void, std::string> write_borderless_mode(const std::optional<std::filesystem::path>& settings_file) {
  if (!settings_file) return std::unexpected("sem_pasta");
  const auto text = read_file(*settings_file);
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
  return replace_keeping_mode(target, rewrite_window_mode(*text), st.st_mode & 07777);
}

}  // namespace live
