/*
 * Finds the game's process under a proc tree, collects the inodes of its open sockets, and matches
 * them against the IPv4 UDP table to learn the game's local ports. A scan runs once on the
 * caller's thread, then every 3 seconds on a detached thread that hands each result to
 * PortWatch::replace_if_changed. PortWatch keeps the list and problem text under a mutex, bumps an
 * atomic generation and signals an eventfd. Readers compare generation() with their last value
 * before calling copy(), and call clear_changed() after waking on changed_fd().
 */
#include "helper/port_watch.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "common/file_io.hpp"
#include "common/helper_datagram.hpp"

namespace {

constexpr std::string_view game_prefix = "theisleclient";

// A read failure reads as empty text, so callers cannot tell an unreadable file from an empty one.
std::string read_text(const fs::path& path) { return read_file(path).value_or(std::string()); }

// The next line of `text` (without its line feed), consumed from it.
std::string_view next_line(std::string_view& text) {
  const auto end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  // With no line feed left, the whole rest is the line and text becomes empty, which ends the
  // caller's loop.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// The first `count` blank-separated fields of a line.
std::vector<std::string_view> fields_of(std::string_view line, std::size_t count) {
  std::vector<std::string_view> fields;
  // Stops when the line runs out, so fewer than count fields may come back, and callers check the
  // size.
  while (fields.size() < count) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = line.find_first_of(" \t");
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  return fields;
}

std::string_view last_path_part(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool names_game(const fs::path& process) {
  std::string comm = read_text(process / "comm");
  // comm ends with a line feed, which is dropped before matching.
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (is_game_process_name(comm)) return true;
  // Under a compatibility layer argv[0] may be a Windows path.
  const std::string cmdline = read_text(process / "cmdline");
  // cmdline separates arguments with NUL bytes, so building from c_str() keeps only argv[0].
  const std::string_view argv0(cmdline.c_str());
  return is_game_process_name(last_path_part(argv0));
}

// Process ids under the root, ascending.
std::vector<std::uint64_t> process_ids(const fs::path& root) {
  std::vector<std::uint64_t> ids;
  std::error_code ec;
  // An iteration error ends the listing quietly and keeps what was found. Entries that are not
  // wholly digits fail the full-length check and are skipped.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::uint64_t id = 0;
    const auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (err == std::errc() && ptr == name.data() + name.size()) ids.push_back(id);
  }
  // Sorting makes the lowest id win when several game processes exist.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::string> network_namespace(const fs::path& process) {
  std::error_code ec;
  const fs::path link = fs::read_symlink(process / "ns" / "net", ec);
  if (ec) return std::nullopt;
  return link.native();
}

bool refused(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
}

std::string unreadable_text(const fs::path& process, const std::error_code& ec) {
  // Having dropped its capabilities, the helper may not look into a game
  // that holds some of its own.
  const std::string why = refused(ec) ? "sem permissao (o jogo tem direitos que o ajudante nao tem)" : ec.message();
  return "portas do jogo ilegiveis (processo " + process.filename().string() + "): " + why;
}

struct GameLookup {
  std::optional<fs::path> process;
  std::optional<std::string> problem;  // a game that could not be looked into
};

// A game in another network namespace (another container, a test's
// namespace) sends nothing this helper can capture, and its sockets are not
// in this namespace's table: only games sharing the helper's network count.
GameLookup game_process(const fs::path& root) {
  GameLookup found;
  // When the helper's own namespace cannot be read, the namespace test is skipped and the first
  // named game is taken.
  const auto own_network = network_namespace(root / "self");
  for (const auto id : process_ids(root)) {
    const fs::path process = root / std::to_string(id);
    if (!names_game(process)) continue;
    if (own_network) {
      std::error_code ec;
      const fs::path link = fs::read_symlink(process / "ns" / "net", ec);
      // Keeps the first refused game's text only. If a later game matches, the problem is cleared,
      // because a game was found after all.
      if (ec && refused(ec) && !found.problem) found.problem = unreadable_text(process, ec);
      if (ec || link.native() != *own_network) continue;
    }
    found.process = process;
    found.problem.reset();
    return found;
  }
  return found;
}

std::unordered_set<std::uint64_t> socket_inodes(const fs::path& process, std::optional<std::string>& problem) {
  std::unordered_set<std::uint64_t> inodes;
  std::error_code ec;
  fs::directory_iterator it(process / "fd", ec);
  // A game that ended meanwhile has no sockets, which is no problem.
  if (ec && ec != std::errc::no_such_file_or_directory) problem = unreadable_text(process, ec);
  // A failed open leaves ec set, so the loop body never runs.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(it->path(), link_ec);
    // Descriptors closed between listing and reading are skipped.
    if (link_ec) continue;
    if (const auto inode = socket_inode(target.native())) inodes.insert(*inode);
  }
  return inodes;
}

template <typename T>
std::optional<T> parse_number(std::string_view text, int base) {
  T value{};
  const auto [ptr, err] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole field must be a number, so trailing characters fail the parse.
  if (err != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

PortWatch::PortWatch(PortList ports, std::optional<std::string> problem)
    : ports_(std::move(ports)), problem_(std::move(problem)), changed_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PortWatch::~PortWatch() {
  if (changed_fd_ >= 0) ::close(changed_fd_);
}

bool PortWatch::replace_if_changed(PortList ports, std::optional<std::string> problem) {
  std::lock_guard guard(lock_);
  // Equal results change nothing: there is no generation bump and no wake, so a steady game costs
  // readers nothing.
  if (ports == ports_ && problem == problem_) return false;
  ports_ = std::move(ports);
  problem_ = std::move(problem);
  // The bump comes after the new list is stored and while the lock is held. A reader that sees the
  // new generation and then calls copy() therefore gets this list or a newer one.
  generation_.fetch_add(1, std::memory_order_release);
  if (changed_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(changed_fd_, &one, sizeof one);
  }
  return true;
}

void PortWatch::clear_changed() {
  std::uint64_t count = 0;
  // Reading an eventfd returns the count and resets it to 0. With EFD_NONBLOCK, reading a counter
  // that is already cleared fails at once instead of blocking.
  if (changed_fd_ >= 0) (void)!::read(changed_fd_, &count, sizeof count);
}

bool is_game_process_name(std::string_view name) {
  if (name.size() < game_prefix.size()) return false;
  for (std::size_t i = 0; i < game_prefix.size(); ++i) {
    char c = name[i];
    // Only ASCII letters are folded, and characters after the prefix are not examined, so longer
    // names match too.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != game_prefix[i]) return false;
  }
  return true;
}

std::vector<UdpRow> parse_proc_net_udp(std::string_view text) {
  std::vector<UdpRow> rows;
  // The first line holds column titles and is skipped, even in an empty text.
  next_line(text);  // the column titles
  while (!text.empty()) {
    const auto f = fields_of(next_line(text), 10);
    // Lines with fewer than 10 fields, such as a trailing blank line, are skipped.
    if (f.size() < 10) continue;
    // Field 1 is the local address and port in hexadecimal, so ":1F90" gives port 8080. Field 9 is
    // the socket inode in decimal.
    const auto colon = f[1].find(':');
    if (colon == std::string_view::npos) continue;
    const auto port = parse_number<std::uint16_t>(f[1].substr(colon + 1), 16);
    const auto inode = parse_number<std::uint64_t>(f[9], 10);
    if (port && inode) rows.push_back({*inode, *port});
  }
  return rows;
}

std::optional<std::uint64_t> socket_inode(std::string_view link) {
  constexpr std::string_view head = "socket:[";
  if (!link.starts_with(head) || !link.ends_with(']')) return std::nullopt;
  // "socket:[12345]" gives 12345, while a pipe or other link gives nothing.
  return parse_number<std::uint64_t>(link.substr(head.size(), link.size() - head.size() - 1), 10);
}

PortScan scan_game_udp_ports_with_problem(const fs::path& proc_root) {
  PortScan scan;
  auto game = game_process(proc_root);
  scan.problem = std::move(game.problem);
  if (!game.process) return scan;
  const auto inodes = socket_inodes(*game.process, scan.problem);
  // No socket inodes means no ports, and the UDP table is then not read.
  if (inodes.empty()) return scan;
  // Only the IPv4 table is read, so IPv6 sockets of the game add no ports.
  for (const auto& row : parse_proc_net_udp(read_text(proc_root / "net" / "udp"))) {
    if (inodes.contains(row.inode)) scan.ports.push_back(row.port);
  }
  return scan;
}

PortList scan_game_udp_ports(const fs::path& proc_root) { return scan_game_udp_ports_with_problem(proc_root).ports; }

std::shared_ptr<PortWatch> start_port_watcher(const fs::path& proc_root) {
  auto first = scan_game_udp_ports_with_problem(proc_root);
  auto watch = std::make_shared<PortWatch>(std::move(first.ports), std::move(first.problem));
  // The thread holds its own shared_ptr, so the watch outlives every other owner, and the loop
  // never ends.
  std::thread([watch, proc_root] {
    for (;;) {
      // Sleeps before each rescan because the first scan already ran above.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      auto scan = scan_game_udp_ports_with_problem(proc_root);
      watch->replace_if_changed(std::move(scan.ports), std::move(scan.problem));
    }
  }).detach();
  return watch;
}

std::optional<std::string_view> game_text_on_change(const PortList& before, const PortList& after) {
  // Fires only when emptiness flips. [] to [7777] gives the open text, but [7777] to [7778] gives
  // nothing.
  if (before.empty() == after.empty()) return std::nullopt;
  return after.empty() ? helper_status_game_closed : helper_status_game_open;
}
