#include "platform/game_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <span>
#include <system_error>
#include <unordered_map>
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

std::optional<std::string_view> kernel_name(int proc_fd, const std::string& pid, std::span<char> buffer) {
  auto comm = read_proc_file(proc_fd, pid, "comm", buffer);
  if (comm && comm->ends_with('\n')) comm->remove_suffix(1);
  return comm;
}

bool argv0_names_game(int proc_fd, const std::filesystem::path& proc_root, const std::string& pid) {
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

// What argv[0] said of each process, with the kernel name it had then.
// Reading a command line reaches into the other process's memory, the
// search's dearest step, done for nearly every process once a second. So it
// is read again only for a process not seen before, when its name changed
// (an exec, or a loader naming itself after the program it runs), and every
// tenth search anyway, for a command line rewritten in place.
struct Argv0Verdict {
  std::string comm;
  bool game = false;
};

struct Argv0Memo {
  std::mutex lock;
  std::string root;
  std::unordered_map<std::int64_t, Argv0Verdict> by_pid;
  std::uint64_t searches = 0;
};

Argv0Memo& argv0_memo() {
  static Argv0Memo memo;
  return memo;
}

constexpr std::uint64_t argv0_refresh_searches = 10;

}  // namespace

std::optional<std::int64_t> find_game_process(const std::filesystem::path& proc_root) {
  DIR* folder = ::opendir(proc_root.c_str());
  if (!folder) return std::nullopt;
  std::vector<std::int64_t> pids;
  while (const dirent* entry = ::readdir(folder)) {
    if (const auto pid = pid_of(entry->d_name)) pids.push_back(*pid);
  }
  std::ranges::sort(pids);

  Argv0Memo& memo = argv0_memo();
  std::lock_guard guard(memo.lock);
  if (memo.root != proc_root.native()) {
    memo.root = proc_root.native();
    memo.by_pid.clear();
  }
  const std::uint64_t search = memo.searches++;
  std::optional<std::int64_t> found;
  for (const std::int64_t pid : pids) {
    const std::string id = std::to_string(pid);
    std::array<char, 64> buffer{};
    const auto comm = kernel_name(::dirfd(folder), id, buffer);
    bool named = comm && is_game_image_name(*comm);
    if (!named) {
      const std::string_view seen = comm.value_or(std::string_view{});
      auto [it, fresh] = memo.by_pid.try_emplace(pid);
      Argv0Verdict& verdict = it->second;
      if (fresh || verdict.comm != seen ||
          (static_cast<std::uint64_t>(pid) + search) % argv0_refresh_searches == 0) {
        verdict.comm.assign(seen);
        verdict.game = argv0_names_game(::dirfd(folder), proc_root, id);
      }
      named = verdict.game;
    }
    if (named && !has_ended(proc_root / id)) {
      found = pid;
      break;
    }
  }
  ::closedir(folder);
  std::erase_if(memo.by_pid, [&](const auto& entry) { return !std::ranges::binary_search(pids, entry.first); });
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
