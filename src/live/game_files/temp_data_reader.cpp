/*
 * Follows the newest temporary data file of the running game and publishes the dinosaur's state
 * from it. Each tick checks the game process, gets the Prelobby folder through ProgramPorts and
 * picks the file with the latest write time. It reads that file up to the size cap, decodes it,
 * and then stores and routes a payload. TempDataReader keeps the session start, the last processed
 * write time, the learned write interval with the staleness limit taken from it, and the last
 * published status, so each no-dinosaur status goes out once per change. status_read_loop drives
 * these ticks on one thread.
 */
#include "live/game_files/temp_data_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/clock.hpp"
#include "core/log.hpp"
#include "live/game_files/dino_payload.hpp"
#include "live/game_files/temp_data_decode.hpp"
#include "live/router.hpp"
#include "platform/game_files.hpp"

namespace live {
namespace {

// A time before 1970 becomes 0, so such a file ranks as the oldest.
std::uint64_t unix_ms_of(const timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
}

// A negative clock reading becomes 0, so the unsigned age arithmetic in tick cannot wrap.
std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace

std::optional<TempDataFile> newest_temp_data_file(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<TempDataFile> best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!is_temp_data_file_name(name)) continue;
    struct stat st {};
    // Flags 0 follow symbolic links, so a link to a regular file counts. An entry that vanishes
    // between listing and stat is skipped.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::uint64_t written = unix_ms_of(st.st_mtim);
    // The strict comparison keeps the first-listed file on equal times, in readdir's order rather
    // than by name.
    if (!best || written > best->written_ms) best = TempDataFile{folder / name, written};
  }
  ::closedir(dir);
  return best;
}

std::optional<std::string> read_temp_data_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO named like the file; fstat then refuses
  // anything that is not regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= temp_data_file_limit) {
    // The size may change under us: read at most one byte past the cap.
    std::string data(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t used = 0;
    bool failed = false;
    for (;;) {
      if (used == data.size()) {
        // The buffer already holds cap plus one bytes, so the file grew past the limit; reading
        // stops and the file is refused below.
        if (data.size() > temp_data_file_limit) break;
        // Growth doubles up to cap plus one. Example: a 100-byte file gets a 101-byte buffer, and
        // a file that grew to fill all 101 gets 202.
        data.resize(std::min<std::size_t>(data.size() * 2, temp_data_file_limit + 1));
      }
      const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
      // An interrupted read is retried. Any other error refuses the whole file, and 0 marks the
      // end of the file.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
    if (!failed && used <= temp_data_file_limit) {
      data.resize(used);
      out = std::move(data);
    }
  }
  ::close(fd);
  return out;
}

// A repeated status returns here, so the log, the stat models and the pages are touched only when
// the status changes.
void TempDataReader::publish_no_dino(TempDataReaderPorts& ports, StatusBarLink& status_bar, Status next) {
  if (next == status_) return;
  const std::string_view text = next == Status::jogo_fechado ? "jogoFechado" : "semDino";
  ports.log("sem status valido: " + std::string(text));
  status_bar.reset_stat_models();
  const Json payload = no_dino_payload(text);
  ports.store(payload);
  ports.route(payload);
  status_ = next;
}

void TempDataReader::tick(TempDataReaderPorts& ports, StatusBarLink& status_bar) {
  const std::uint64_t now = non_negative(ports.unix_now_ms());
  if (!ports.game_running()) {
    game_seen_ = false;
    publish_no_dino(ports, status_bar, Status::jogo_fechado);
    return;
  }
  // The first running tick after a closed one starts a session. Files written before it belong to
  // an earlier session and are refused below.
  if (!game_seen_) {
    ports.log("jogo abriu: nova sessao");
    game_start_ms_ = now;
  }
  game_seen_ = true;

  const auto folder = ports.prelobby_folder();
  const auto file = folder ? newest_temp_data_file(*folder) : std::nullopt;
  if (!file) return publish_no_dino(ports, status_bar, Status::sem_dino);
  const std::uint64_t written = file->written_ms;
  // A write time ahead of the clock gives age 0 instead of wrapping.
  const std::uint64_t age = now > written ? now - written : 0;
  // Example: with staleness_ms_ at 30000 and now at 100000, a file written at 65000 is 35000 ms
  // old, so it counts as no dinosaur.
  if (written < game_start_ms_ || age > staleness_ms_) return publish_no_dino(ports, status_bar, Status::sem_dino);

  const std::int64_t mono = ports.monotonic_now_ms();
  // The division truncates, so 9999 ms is still 9 seconds and a re-read waits for a full 10 s.
  const bool ten_seconds_gone = !last_read_ || (mono - *last_read_) / 1000 >= 10;
  // An unchanged file that is already published is re-read only every 10 s. Any other status
  // forces a read, so the dinosaur reappears at once.
  if (status_ == Status::ok && written == last_processed_ms_ && !ten_seconds_gone) return;

  const auto bytes = read_temp_data_file(file->path);
  const auto record = bytes ? decode_temp_data(*bytes) : std::nullopt;
  if (!record) return;  // tried again next tick; what was published stays

  // Only a new write time teaches the interval and touches the status bar models. A timed re-read
  // of the same file only republishes.
  if (written != last_processed_ms_) {
    std::uint64_t seconds = 0;
    // last_processed_ms_ is 0 until the first processed file, which has no earlier write to
    // measure a delta from.
    if (last_processed_ms_ != 0) {
      const std::uint64_t delta = written > last_processed_ms_ ? written - last_processed_ms_ : 0;
      if (learnable_interval(delta)) {
        interval_ms_ = delta;
        interval_measured_ = true;
      }
      seconds = delta / 1000;
    }
    ports.log(new_status_log_line(seconds, *record));
    if (record->health > 0) {
      status_bar.crosscheck_with_file(written, record->hunger, record->thirst);
    } else {
      status_bar.reset_stat_models();
    }
    last_processed_ms_ = written;
  }
  last_read_ = mono;

  const std::string server = server_name_from_file_name(file->path.filename().native());
  Json payload = dino_file_payload({*record, server, written, now, interval_ms_, interval_measured_});
  ports.store(payload);
  if (record->health > 0) status_bar.merge_live_readings(payload);
  ports.route(payload);
  status_ = Status::ok;
  // Recomputed after each publish, so a newly learned interval sets the next staleness test.
  staleness_ms_ = staleness_limit_ms(interval_ms_);
}

namespace {

// The program's ports: the game's files found through the locator, found
// again for each game session and whenever the folder they gave goes away.
class ProgramPorts final : public TempDataReaderPorts {
 public:
  ProgramPorts(shell::Shell& shell, AppState& state, std::function<bool()> game_running)
      : shell_(shell), state_(state), game_running_(std::move(game_running)) {}

  // A closed game drops the cached folder, so the next session locates the game's files anew.
  bool game_running() override {
    const bool running = game_running_ && game_running_();
    if (!running) local_app_data_.reset();
    return running;
  }
  std::optional<std::filesystem::path> prelobby_folder() override {
    std::error_code ec;
    // A cached folder that is no longer a directory is forgotten. The error code keeps
    // is_directory from throwing.
    if (local_app_data_ && !std::filesystem::is_directory(*local_app_data_, ec)) local_app_data_.reset();
    if (!local_app_data_) {
      if (auto files = locate_game_files()) local_app_data_ = files->local_app_data;
    }
    if (!local_app_data_) return std::nullopt;
    return *local_app_data_ / "TheIsle" / "Saved" / "Prelobby";
  }
  std::int64_t unix_now_ms() override { return ::unix_time_ms(); }
  std::int64_t monotonic_now_ms() override { return ::monotonic_ms(); }
  void log(std::string_view message) override { app_log("status", message); }
  void store(const Json& payload) override { state_.last_dino.store(payload); }
  void route(const Json& payload) override { route_live_event(shell_, "dino-update", payload, false); }

 private:
  shell::Shell& shell_;
  AppState& state_;
  std::function<bool()> game_running_;
  std::optional<std::filesystem::path> local_app_data_;
};

}  // namespace

void status_read_loop(shell::Shell& shell, AppState& state, std::function<bool()> game_running,
                      StatusBarLink& status_bar, std::function<void()> wait_for_game) {
  ProgramPorts ports(shell, state, std::move(game_running));
  TempDataReader reader;
  for (;;) {
    // The sleep comes before the tick, so the first publication arrives about 500 ms after start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    reader.tick(ports, status_bar);
    // Each tick looks for the game among every process: with the game closed
    // and said so, the loop waits for it instead.
    if (reader.at_rest_without_game() && wait_for_game) wait_for_game();
  }
}

}  // namespace live
