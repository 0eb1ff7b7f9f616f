#include "platform/game_process.hpp"

#include <algorithm>
#include <charconv>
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

std::optional<std::int64_t> pid_of(const std::string& name) {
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

std::optional<std::int64_t> find_game_process(const std::filesystem::path& proc_root) {
  std::error_code ec;
  std::vector<std::int64_t> pids;
  for (const auto& entry : std::filesystem::directory_iterator(proc_root, ec)) {
    if (const auto pid = pid_of(entry.path().filename().string())) pids.push_back(*pid);
  }
  if (ec) return std::nullopt;
  std::ranges::sort(pids);
  for (const std::int64_t pid : pids) {
    const auto dir = proc_root / std::to_string(pid);
    bool named = false;
    if (auto comm = read_file(dir / "comm")) {
      if (!comm->empty() && comm->back() == '\n') comm->pop_back();
      named = is_game_image_name(*comm);
    }
    if (!named) {
      const auto first = argv0(dir);
      named = first && is_game_image_name(path_file_name(*first));
    }
    if (named && !has_ended(dir)) return pid;
  }
  return std::nullopt;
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
