/*
 * Builds the program's single diagnostics state, HTTPS sender and recorder on first use and
 * connects them to the forget thread and the worker thread. Each object is a function-local static
 * made with new and never deleted, so detached threads can still reach it. In developer builds,
 * two environment values can set the worker's clock speed and the request timeout; released builds
 * use fixed values. diag_worker_loop wraps the settings and monitor query in a ProgramWorkerEnv
 * and runs a Worker over program_diag() and program_sender(). program_forget hands diag_forget a
 * starter that runs one forget pass on a detached thread.
 */
#include "gate/diag/program.hpp"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <thread>

#include "common/clock.hpp"
#include "config/gate_ca.hpp"
#include "config/product.hpp"
#include "config/services.hpp"
#include "config/version.hpp"
#include "core/diag_record.hpp"
#include "core/log.hpp"
#include "gate/diag/forget.hpp"
#include "gate/diag/consent.hpp"
#include "gate/diag/worker.hpp"
#include "gate/game_version.hpp"
#include "platform/environment.hpp"
#include "platform/os_version.hpp"

namespace diag {
namespace {

// The worker's clock: real time, or real time sped up for tests.
class ProgramWorkerEnv final : public WorkerEnv {
 public:
  // start_ is taken once at construction, so only time elapsed since then is scaled by speed_.
  ProgramWorkerEnv(const SettingsStore& settings, PrimaryMonitor monitor, std::int64_t speed)
      : settings_(settings), monitor_(std::move(monitor)), speed_(speed), start_(monotonic_ms()),
        random_(std::random_device{}()) {}

  // With speed_ 60 and 10 s of real time since start_, this returns start_ + 600 000, so the
  // worker sees ten minutes pass.
  std::int64_t now_ms() override { return start_ + (monotonic_ms() - start_) * speed_; }
  // Waits shrink by the same factor, with a floor of 1 ms: a 50 ms wait at speed 100 divides to 0,
  // which becomes 1.
  void wait(Wake& wake, std::int64_t ms) override { wake.wait_for(std::max<std::int64_t>(1, ms / speed_)); }
  std::int64_t unix_ms() override { return unix_time_ms(); }
  std::uint64_t random_u64() override { return random_(); }
  Json lang() override { return settings_get_path(settings_, {"lang"}); }
  GameVersionInfo game_version() override { return current_game_version(); }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_monitor() override {
    // An empty monitor function means no monitor is reported.
    return monitor_ ? monitor_() : std::nullopt;
  }
  std::string app_version() override { return config::version; }
  std::string os() override { return "Linux " + os_version(); }
  void log(std::string_view message) override { app_log("diag", message); }

 private:
  // Held by reference, so the store given to diag_worker_loop must outlive the thread, which never
  // returns.
  const SettingsStore& settings_;
  PrimaryMonitor monitor_;
  std::int64_t speed_;
  std::int64_t start_;
  std::mt19937_64 random_;
};

void start_forget_thread() {
  try {
    std::thread([] {
      // The name is 13 characters, within Linux's limit of 16 bytes including the terminator.
      pthread_setname_np(pthread_self(), "diag-esquecer");
      diag_forget_pass(program_diag(), program_sender());
    }).detach();
  } catch (const std::system_error&) {
    // The worker's next periodic pass sends the request.
  }
}

// A number from the environment, when it is all decimal digits within [low, high].
std::optional<std::int64_t> whole_within(const std::optional<std::string>& setting, std::int64_t low,
                                         std::int64_t high) {
  if (!setting) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(setting->data(), setting->data() + setting->size(), value);
  // The whole string must parse, so "20s", " 5" or "+5" are rejected; with [1000, 20000], "1500"
  // gives 1500 and "999" gives nothing.
  if (error != std::errc() || end != setting->data() + setting->size() || value < low || value > high)
    return std::nullopt;
  return value;
}

long program_request_timeout_ms() {
  // Static, so the environment is read on the first call only and every later caller in the
  // process gets the same timeout.
  static const long timeout = request_timeout_ms(config::developer_build, process_env("SKARVEL_DIAG_TIMEOUT_MS"));
  return timeout;
}

}  // namespace

Shared& program_diag() {
  static auto* shared = [] {
    auto* made = new Shared;  // used by threads that are never joined
    // Three request timeouts; with the released 20 000 ms timeout this is 60 000 ms.
    made->late_store_ms = 3 * std::int64_t{program_request_timeout_ms()};
    made->log = [](std::string_view message) { app_log("diag", message); };
    return made;
  }();
  return *shared;
}

Sender& program_sender() {
  const long timeout = program_request_timeout_ms();
  // Built on the first call only; the fifth setting is the timeout capped at 10 000 ms, so the
  // released 20 000 gives 10 000 and a developer 5 000 stays 5 000.
  static auto* sender = new CurlSender(
      SenderSettings{config::api_host, std::string("Kestrom/") + config::version, std::string(config::gate_ca_pem),
                     timeout, std::min(timeout, 10'000L)},
      [](std::string_view message) { app_log("diag", message); });
  return *sender;
}

bool register_diag_dir(const fs::path& folder) {
  Shared& shared = program_diag();
  // A second registration stops here, so the recorder is made and installed only once.
  if (!shared.set_dir(folder)) return false;
  // The recorder reads shared.enabled and writes to shared.queue, so recording follows whatever
  // enable_from_consent sets later.
  static auto* recorder = new Recorder(shared.enabled, shared.queue, {monotonic_ms, unix_time_ms});
  set_diag_recorder(recorder);
  return true;
}

void enable_from_consent(SettingsStore& settings) {
  Shared& shared = program_diag();
  // Captures the store by reference, so it must outlive every forget that calls this.
  shared.switch_off_unsaved = [&settings] { return switch_off_unsaved(settings); };
  // A recorded switch-off is put back first, so the consent check below already sees it.
  keep_recorded_switch_off(settings, shared);
  shared.enabled = diag_sending_allowed(settings, shared);
}

void program_forget() { diag_forget(program_diag(), start_forget_thread); }

std::int64_t worker_speed(bool developer_build, const std::optional<std::string>& setting) {
  if (!developer_build) return 1;
  // "60" gives 60; "1" is below the range and falls back to 1.
  return whole_within(setting, 2, 100'000).value_or(1);
}

long request_timeout_ms(bool developer_build, const std::optional<std::string>& setting) {
  constexpr long released = 20'000;
  if (!developer_build) return released;
  // "500" is below the range and gives the released 20 000.
  return static_cast<long>(whole_within(setting, 1'000, released).value_or(released));
}

void diag_worker_loop(const SettingsStore& settings, PrimaryMonitor primary_monitor) {
  ProgramWorkerEnv env(settings, std::move(primary_monitor), worker_speed(config::developer_build, process_env("SKARVEL_DIAG_SPEED")));
  Worker worker(program_diag(), program_sender(), env);
  worker.run();
}

}  // namespace diag
