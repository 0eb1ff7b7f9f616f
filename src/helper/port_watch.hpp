#pragma once
// The game's IPv4 UDP ports, kept current by a thread of their own. The
// capture loop reads the generation on every packet without the lock and
// copies the list only when the generation moved.
//
// The game is the first process, in ascending id order, whose name starts
// with "theisleclient" in any letter case and that shares the helper's
// network namespace; its ports are the local ports of
// the rows of <proc>/net/udp whose socket inode is among the game's open
// descriptors, in the table's order, duplicates and port 0 kept.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

using PortList = std::vector<std::uint16_t>;

class PortWatch {
 public:
  explicit PortWatch(PortList ports, std::optional<std::string> problem = std::nullopt);
  ~PortWatch();
  PortWatch(const PortWatch&) = delete;
  PortWatch& operator=(const PortWatch&) = delete;

  std::uint32_t generation() const { return generation_.load(std::memory_order_acquire); }
  PortList copy() const {
    std::lock_guard guard(lock_);
    return ports_;
  }
  // Why the game's ports could not be read, while that is so.
  std::optional<std::string> problem() const {
    std::lock_guard guard(lock_);
    return problem_;
  }
  // Replaces the list and the problem when either differs (order counts)
  // and then raises the generation, both under the lock, and makes
  // changed_fd() readable; true when it did.
  bool replace_if_changed(PortList ports, std::optional<std::string> problem = std::nullopt);

  // Readable after a change until clear_changed(), so a loop blocked on its
  // packets wakes for a change even when no packet comes; -1 when the
  // system gave no descriptor (the loop then sees changes with packets only).
  int changed_fd() const { return changed_fd_; }
  void clear_changed();

 private:
  mutable std::mutex lock_;
  PortList ports_;
  std::optional<std::string> problem_;
  std::atomic<std::uint32_t> generation_{0};
  int changed_fd_ = -1;
};

// A process name (comm, or the last part of argv[0] split at "/" and "\")
// that names the game.
bool is_game_process_name(std::string_view name);

// The rows of a /proc/net/udp text: (socket inode, local port), in order.
struct UdpRow {
  std::uint64_t inode = 0;
  std::uint16_t port = 0;
};
std::vector<UdpRow> parse_proc_net_udp(std::string_view text);

// The inode of a descriptor link "socket:[N]".
std::optional<std::uint64_t> socket_inode(std::string_view link);

// The game's ports now; empty when it is not running or anything fails.
PortList scan_game_udp_ports(const fs::path& proc_root = "/proc");

// The same, with the reason when a running game's sockets (or its network
// namespace) could not be read, as for a game that holds rights the helper
// gave up: "portas do jogo ilegiveis (processo <id>): <why>".
struct PortScan {
  PortList ports;
  std::optional<std::string> problem;
};
PortScan scan_game_udp_ports_with_problem(const fs::path& proc_root = "/proc");

// Scans once on the calling thread, then starts the detached thread that
// rescans every 3 s, whatever the traffic.
std::shared_ptr<PortWatch> start_port_watcher(const fs::path& proc_root = "/proc");

// The game text the capture loop sends when the list it adopts turns empty
// or non-empty; nothing for any other change.
std::optional<std::string_view> game_text_on_change(const PortList& before, const PortList& after);
