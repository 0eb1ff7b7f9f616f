#pragma once
// The temporary data file reader: twice a second it follows the newest
// "TempData_*.bin" in the game's Prelobby folder, learns how often the game
// writes it, and publishes the dinosaur's state ("dino-update"), or why there
// is none (game closed, no current valid file), once per change.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "core/app_state.hpp"
#include "live/game_files/dino_payload.hpp"
#include "live/status_bar_link.hpp"
#include "shell/shell.hpp"

namespace live {

struct TempDataFile {
  std::filesystem::path path;
  std::uint64_t written_ms = 0;  // last-write time, ms since 1970 (0 before)
};

// The matching regular file with the latest write time; of equal times the
// one listed first. Nothing when the folder cannot be listed or holds none.
// Only the folder is read; no file is opened.
std::optional<TempDataFile> newest_temp_data_file(const std::filesystem::path& folder);

// The whole file, refused unread when it is not a regular file or larger
// than temp_data_file_limit.
std::optional<std::string> read_temp_data_file(const std::filesystem::path& path);

// What one tick of the reader touches outside itself.
class TempDataReaderPorts {
 public:
  virtual ~TempDataReaderPorts() = default;
  virtual bool game_running() = 0;
  // <LocalAppData>/TheIsle/Saved/Prelobby; nothing when the game's files are not found.
  virtual std::optional<std::filesystem::path> prelobby_folder() = 0;
  virtual std::int64_t unix_now_ms() = 0;
  virtual std::int64_t monotonic_now_ms() = 0;
  virtual void log(std::string_view message) = 0;  // under the tag "status"
  virtual void store(const Json& payload) = 0;     // the application's dinosaur slot
  virtual void route(const Json& payload) = 0;     // "dino-update" to the windows
};

class TempDataReader {
 public:
  // One tick (without its sleep).
  void tick(TempDataReaderPorts& ports, StatusBarLink& status_bar);

  std::uint64_t interval_ms() const { return interval_ms_; }
  bool interval_measured() const { return interval_measured_; }
  // The game is closed and that is published: until it runs again, a tick
  // would change nothing.
  bool at_rest_without_game() const { return status_ == Status::jogo_fechado && !game_seen_; }

 private:
  enum class Status { none, ok, sem_dino, jogo_fechado };
  void publish_no_dino(TempDataReaderPorts& ports, StatusBarLink& status_bar, Status next);

  Status status_ = Status::none;
  bool game_seen_ = true;  // so a game already running at start is no new session
  std::uint64_t game_start_ms_ = 0;
  std::uint64_t last_processed_ms_ = 0;
  std::uint64_t interval_ms_ = default_write_interval_ms;
  bool interval_measured_ = false;
  std::uint64_t staleness_ms_ = staleness_limit_ms(default_write_interval_ms);
  std::optional<std::int64_t> last_read_;  // monotonic; none: long ago
};

// The reader's thread body: a tick every 500 ms, for ever. `game_running`
// is the game-process test; the Prelobby folder hangs from the game's files
// as the locator finds them. `wait_for_game` returns once the game may run:
// the loop calls it while it has published the game closed, instead of
// looking for the game on every tick.
[[noreturn]] void status_read_loop(shell::Shell& shell, AppState& state, std::function<bool()> game_running,
                                   StatusBarLink& status_bar, std::function<void()> wait_for_game);

}  // namespace live
