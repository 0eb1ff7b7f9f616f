#pragma once
// The network source: the capture helper started once, 800 ms after set-up,
// with a fresh token on its standard input, and the reading thread that
// takes the helper's datagrams on a loopback socket, drops every one that
// does not carry the token, follows the status texts and turns game payloads
// into positions ("coord-update" to every page and to each window's copy).
//
// The steps take what they touch from outside as plain functions, so tests
// drive them without a helper, a socket or a desktop.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/emitter.hpp"
#include "common/helper_datagram.hpp"
#include "common/json.hpp"
#include "live/heading/giro_fix_feed.hpp"
#include "live/positions/map_crosscheck.hpp"
#include "live/positions/position_tracking.hpp"
#include "live/positions/turbo.hpp"

namespace live {

namespace fs = std::filesystem;

// What an accepted position reaches besides the pages.
struct PositionOutputs {
  std::function<void(const Json&)> route;  // each window's copy of "coord-update"
  std::function<void(const Json&)> store;  // the application state's last coordinate
  GiroFixFeed feed_fix;
  // The map-screen cross-check's reports; none made while unset.
  CrossCheckReporter cross_check;
};

// CoordUpdate {alt, x, y, yaw}: x = c2, y = c1, alt = c3; yaw null until a
// heading was decoded; non-finite numbers null.
Json coord_update_json(const AcceptedPosition& position);

// What the reading thread does with the datagrams of one helper run.
class DatagramReader {
 public:
  // `log` (tag "app") gets the problems the helper reports.
  DatagramReader(Turbo& turbo, const HelperToken& token, Emitter& pages, PositionOutputs outputs,
                 std::function<Json()> status, std::function<void(std::string_view)> log = {});

  // One received datagram; `wall_s` and `now_ms` are read before the scan.
  void handle(std::span<const std::uint8_t> datagram, double wall_s, std::uint32_t now_ms);

  const PositionTracker& tracker() const { return tracker_; }

  // At the start of a turn: compares a ready map-screen reading with the
  // tracker, which it may re-lock.
  void check_map_screen(double wall_s);

 private:
  void publish(const AcceptedPosition& position, std::uint32_t now_ms);

  Turbo& turbo_;
  HelperToken token_;
  Emitter& pages_;
  PositionOutputs outputs_;
  std::function<Json()> status_;
  std::function<void(std::string_view)> log_;
  PositionTracker tracker_;
};

// Everything the start touches outside the program's own state.
struct HelperStartDeps {
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(std::string_view message)> log;  // tag "app"
  std::function<bool()> is_elevated;
  std::function<Json()> status;  // TurboStatus now
  std::function<HelperToken()> make_token;
  std::function<std::optional<fs::path>()> program_dir;   // the running program's folder
  std::function<std::optional<fs::path>()> resource_dir;  // the pages' folder
  // Starts the helper with these arguments and `input` on its standard
  // input; the errno of a failure. `ended` gets its exit status (128 + the
  // signal that ended it) once it has ended and been reaped, on any thread.
  std::function<std::expected<void, int>(const std::vector<std::string>& argv, std::string_view input,
                                         std::function<void(int status)> ended)>
      launch;
  // Runs the reading thread's body on a thread of its own.
  std::function<void(std::function<void()> body)> start_thread;
  std::int64_t own_pid = 0;
  // A monotonic clock, for how long a helper ran. Without one the start
  // does not watch the helper.
  std::function<std::int64_t()> now_ms;
};

// The waits before starting a helper again after it ended: 1 s, doubling up
// to 30 s while it keeps failing, back to 1 s after a helper that ran a
// minute.
inline constexpr std::chrono::milliseconds helper_restart_first{1000};
inline constexpr std::chrono::milliseconds helper_restart_most{30'000};
inline constexpr std::chrono::milliseconds helper_healthy_run{60'000};

// The helper beside the program, else in the resource folder.
std::optional<fs::path> locate_helper(const std::optional<fs::path>& program_dir,
                                      const std::optional<fs::path>& resource_dir);

// The token's text: two lower-case hexadecimal digits per byte, first byte first.
std::string token_hex(const HelperToken& token);

// The start, run once on its own thread. `reading` gets the bound socket and
// the token when the helper was started. The thread then stays to watch the
// helper: when it ends while the source is on (a crash, a kill), the source
// is marked off (`ligado`, `ajudante`), a line is logged, the pages get
// "turbo-status", the reading thread is let go, and the whole start runs
// again after the restart wait. It returns once the source was switched off
// from outside, or the program lost its capture right.
void start_reading_helper(Turbo& turbo, Emitter& pages, const HelperStartDeps& deps,
                          std::function<void(int socket, const HelperToken& token)> reading);

// The reading thread's body: one receive (500 ms at most) per turn while
// `ligado` holds; closes the socket when it ends.
void reading_loop(Turbo& turbo, int socket, DatagramReader& reader);

// --- the program's network source ---

// The program's one Turbo, built at its first use.
Turbo& program_turbo();
// TurboStatus of the program's Turbo.
Json program_turbo_status();

}  // namespace live
