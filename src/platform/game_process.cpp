#include "platform/game_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <span>
#include <system_error>
#include <vector>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "platform/process.hpp"

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  });
  return out;
}

std::optional<std::int64_t> pid_of(std::string_view name) {
  std::int64_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc{} || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// argv[0]: the command line up to its first NUL.
std::optional<std::string> argv0(const std::filesystem::path& proc_dir) {
  auto cmdline = read_file(proc_dir / "cmdline");
  if (!cmdline || cmdline->empty()) return std::nullopt;
  cmdline->resize(std::min(cmdline->find('\0'), cmdline->size()));
  return cmdline;
}

std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char32_t c : utf8_decode(utf8)) units += c > 0xFFFF ? 2 : 1;
  return units;
}

// A process that has ended but not been reaped keeps its /proc entry, name
// and command line; it is no longer running.
bool has_ended(const std::filesystem::path& proc_dir) {
  const auto text = read_file(proc_dir / "stat");
  const auto stat = text ? parse_proc_stat(*text) : std::nullopt;
  return stat && (stat->state == 'Z' || stat->state == 'X');
}

}  // namespace

bool is_game_image_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return lower.size() >= 13 && lower.starts_with("theisleclient");
}

std::string_view path_file_name(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

// A process's small /proc file, read relative to the open /proc folder with
// one open, one read and one close: the search runs once a second through
// every process on the machine, so each saved call counts hundreds of times.
// A full buffer is returned as it is; its caller decides what that means.
std::optional<std::string_view> read_proc_file(int proc_fd, const std::string& pid, const char* name,
                                               std::span<char> buffer) {
  const std::string path = pid + "/" + name;
  const int fd = ::openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  ssize_t n = -1;
  do n = ::read(fd, buffer.data(), buffer.size());
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return std::string_view(buffer.data(), static_cast<std::size_t>(n));
}

bool named_as_game(int proc_fd, const std::filesystem::path& proc_root, const std::string& pid) {
  std::array<char, 64> name{};
  if (auto comm = read_proc_file(proc_fd, pid, "comm", name)) {
    if (comm->ends_with('\n')) comm->remove_suffix(1);
    if (is_game_image_name(*comm)) return true;
  }
  std::array<char, 4096> line{};
  const auto cmdline = read_proc_file(proc_fd, pid, "cmdline", line);
  if (!cmdline || cmdline->empty()) return false;
  const auto end = cmdline->find('\0');
  if (end == std::string_view::npos && cmdline->size() == line.size()) {
    // An argv[0] longer than the buffer: read it whole.
    const auto first = argv0(proc_root / pid);
    return first && is_game_image_name(path_file_name(*first));
  }
  return is_game_image_name(path_file_name(cmdline->substr(0, end)));
}

}  // namespace

std::optional<std::int64_t> find_game_process(const std::filesystem::path& proc_root) {
  DIR* folder = ::opendir(proc_root.c_str());
  if (!folder) return std::nullopt;
  std::vector<std::int64_t> pids;
  while (const dirent* entry = ::readdir(folder)) {
    if (const auto pid = pid_of(entry->d_name)) pids.push_back(*pid);
  }
  std::ranges::sort(pids);
  std::optional<std::int64_t> found;
  for (const std::int64_t pid : pids) {
    const std::string id = std::to_string(pid);
    if (named_as_game(::dirfd(folder), proc_root, id) && !has_ended(proc_root / id)) {
      found = pid;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

bool image_path_is_game(std::string_view path) {
  if (path.empty() || utf8_sanitize(path) != path) return false;
  if (utf16_units(path) > 511) return false;
  return ascii_lower(path).find("theisle") != std::string::npos;
}

bool process_is_game(std::int64_t pid, const std::filesystem::path& proc_root) {
  if (pid <= 0) return false;
  const auto dir = proc_root / std::to_string(pid);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink(dir / "exe", ec);
  if (!ec && image_path_is_game(exe.string())) return true;
  const auto first = argv0(dir);
  return first && image_path_is_game(*first);
}
