#pragma once
// The diagnostics worker (thread "diag"): moves recorded lines to the disk
// queue at most every 15 s, runs the forget pass 30 s after start and then
// every 600 s, and once an hour uploads the stored events in batches, backing
// off when the service asks to wait. Time comes from its environment, so
// tests run hours in an instant.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"
#include "gate/diag/sender.hpp"
#include "gate/diag/shared.hpp"
#include "gate/game_version_info.hpp"

namespace diag {

class WorkerEnv {
 public:
  virtual ~WorkerEnv() = default;
  // The worker's monotonic clock, and its wait of at most `ms` on that clock
  // that the shared wake-up cuts short.
  virtual std::int64_t now_ms() = 0;
  virtual void wait(Wake& wake, std::int64_t ms) = 0;
  // Wall time for the events' age.
  virtual std::int64_t unix_ms() = 0;
  virtual std::uint64_t random_u64() = 0;
  // The envelope's inputs, read outside every diagnostics lock.
  virtual Json lang() = 0;
  virtual GameVersionInfo game_version() = 0;
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_monitor() = 0;
  virtual std::string app_version() = 0;
  virtual std::string os() = 0;
  // A line of the program's log under the diagnostics' tag.
  virtual void log(std::string_view message) = 0;
  // Deletes the queue file at a take-out; false when it stays.
  virtual bool remove_queue_file(const fs::path& path);
};

class Worker {
 public:
  static constexpr std::int64_t wait_ms = 15'000;
  static constexpr std::int64_t first_forget_ms = 30'000;
  static constexpr std::int64_t forget_every_ms = 600'000;

  Worker(Shared& shared, Sender& sender, WorkerEnv& env);

  // The instants of the first batch and forget pass, from now.
  void start();
  // One wait, drain, forget pass when due, batch run when due.
  void turn();
  [[noreturn]] void run();

  // One upload run; the delay until the next one, in seconds.
  std::int64_t run_batch();

  std::int64_t next_batch_ms() const { return next_batch_; }
  std::int64_t next_forget_ms() const { return next_forget_; }
  int failures() const { return failures_; }

 private:
  std::array<std::uint8_t, 16> random_bytes();

  Shared& shared_;
  Sender& sender_;
  WorkerEnv& env_;
  std::int64_t next_batch_ = 0;
  std::int64_t next_forget_ = 0;
  int failures_ = 0;
  bool queue_stuck_ = false;  // the last take-out could not delete the file
};

}  // namespace diag
