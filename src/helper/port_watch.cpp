#include "helper/port_watch.hpp"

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

std::string read_text(const fs::path& path) { return read_file(path).value_or(std::string()); }

// The next line of `text` (without its line feed), consumed from it.
std::string_view next_line(std::string_view& text) {
  const auto end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// The first `count` blank-separated fields of a line.
std::vector<std::string_view> fields_of(std::string_view line, std::size_t count) {
  std::vector<std::string_view> fields;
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
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (is_game_process_name(comm)) return true;
  // Under a compatibility layer argv[0] may be a Windows path.
  const std::string cmdline = read_text(process / "cmdline");
  const std::string_view argv0(cmdline.c_str());
  return is_game_process_name(last_path_part(argv0));
}

// Process ids under the root, ascending.
std::vector<std::uint64_t> process_ids(const fs::path& root) {
  std::vector<std::uint64_t> ids;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::uint64_t id = 0;
    const auto [ptr, err] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (err == std::errc() && ptr == name.data() + name.size()) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::string> network_namespace(const fs::path& process) {
  std::error_code ec;
  const fs::path link = fs::read_symlink(process / "ns" / "net", ec);
  if (ec) return std::nullopt;
  return link.native();
}

// A game in another network namespace (another container, a test's
// namespace) sends nothing this helper can capture, and its sockets are not
// in this namespace's table: only games sharing the helper's network count.
std::optional<fs::path> game_process(const fs::path& root) {
  const auto own_network = network_namespace(root / "self");
  for (const auto id : process_ids(root)) {
    const fs::path process = root / std::to_string(id);
    if (!names_game(process)) continue;
    if (own_network && network_namespace(process) != own_network) continue;
    return process;
  }
  return std::nullopt;
}

std::unordered_set<std::uint64_t> socket_inodes(const fs::path& process) {
  std::unordered_set<std::uint64_t> inodes;
  std::error_code ec;
  for (fs::directory_iterator it(process / "fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(it->path(), link_ec);
    if (link_ec) continue;
    if (const auto inode = socket_inode(target.native())) inodes.insert(*inode);
  }
  return inodes;
}

template <typename T>
std::optional<T> parse_number(std::string_view text, int base) {
  T value{};
  const auto [ptr, err] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (err != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool PortWatch::replace_if_changed(PortList ports) {
  std::lock_guard guard(lock_);
  if (ports == ports_) return false;
  ports_ = std::move(ports);
  generation_.fetch_add(1, std::memory_order_release);
  return true;
}

bool is_game_process_name(std::string_view name) {
  if (name.size() < game_prefix.size()) return false;
  for (std::size_t i = 0; i < game_prefix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != game_prefix[i]) return false;
  }
  return true;
}

std::vector<UdpRow> parse_proc_net_udp(std::string_view text) {
  std::vector<UdpRow> rows;
  next_line(text);  // the column titles
  while (!text.empty()) {
    const auto f = fields_of(next_line(text), 10);
    if (f.size() < 10) continue;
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
  return parse_number<std::uint64_t>(link.substr(head.size(), link.size() - head.size() - 1), 10);
}

PortList scan_game_udp_ports(const fs::path& proc_root) {
  const auto game = game_process(proc_root);
  if (!game) return {};
  const auto inodes = socket_inodes(*game);
  if (inodes.empty()) return {};
  PortList ports;
  for (const auto& row : parse_proc_net_udp(read_text(proc_root / "net" / "udp"))) {
    if (inodes.contains(row.inode)) ports.push_back(row.port);
  }
  return ports;
}

std::shared_ptr<PortWatch> start_port_watcher(const fs::path& proc_root) {
  auto watch = std::make_shared<PortWatch>(scan_game_udp_ports(proc_root));
  std::thread([watch, proc_root] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      watch->replace_if_changed(scan_game_udp_ports(proc_root));
    }
  }).detach();
  return watch;
}

std::optional<std::string_view> game_text_on_change(const PortList& before, const PortList& after) {
  if (before.empty() == after.empty()) return std::nullopt;
  return after.empty() ? helper_status_game_closed : helper_status_game_open;
}
