#pragma once
// The gate loop: asks the policy service at start until this build may run
// (or must be updated), then keeps the policy confirmed through the fallback
// file, withdraws the displays when confirmation is lost and retries until
// it is back. Written as a state machine: each tick(now, woken) does what is
// due and says how long to wait, so the whole schedule runs in fake time.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gate/gate_state.hpp"
#include "gate/update_failure.hpp"
#include "gate/policy_payload.hpp"

// The maker's site, where a player whose forced update failed can get the
// new version and install it by hand (a page link may open it).
std::string manual_install_url();

// Everything the loop does outside itself.
class GateEnv {
 public:
  virtual ~GateEnv() = default;
  virtual PolicyResult request_policy(std::uint64_t revision) = 0;
  virtual PolicyResult request_policy_file(std::uint64_t revision) = 0;
  virtual std::optional<bool> connectivity() = 0;
  virtual double random_unit() = 0;     // [0, 1)
  virtual std::int64_t mono_ms() = 0;   // the monotonic clock
  virtual std::int64_t wall_ms() = 0;   // Unix milliseconds
  virtual void log(std::string_view message) = 0;  // under "portao"
  virtual void emit_gate_state() = 0;
  // Displays: an overlay's wanted state from the settings, its visibility,
  // the map panel (closed without giving the focus back) and the map-screen
  // button (hidden).
  virtual bool overlay_wanted(std::string_view label) = 0;
  virtual void apply_overlay_visibility(std::string_view label, bool want) = 0;
  virtual void close_map_panel() = 0;
  virtual void hide_tabbtn() = 0;
  // The first pass: the main window shown and focused, its sending on.
  virtual void show_main_window() = 0;
  virtual void show_abertura() = 0;
  virtual void schedule_abertura_close() = 0;
  // A forced update: nothing when it succeeded without ending the process,
  // else why it failed; then the restart that finishes a successful one.
  virtual std::optional<UpdateFailure> run_forced_update() = 0;
  virtual void restart_program() = 0;
};

struct GateFlags {
  std::atomic<bool>& passed;            // GATE_PASSED
  std::atomic<bool>& displays_allowed;  // DISPLAYS_ALLOWED
};

enum class ApplyOutcome { Accepted, Failed, UpdateRan };

class GateMachine {
 public:
  GateMachine(GateEnv& env, GateStateStore& state, GateFlags flags, std::string version);

  // `now` is the monotonic time of the tick; `woken` whether "portao_tentar"
  // ended the last wait. Returns the milliseconds to wait before the next.
  std::int64_t tick(std::int64_t now, bool woken);
  bool running() const { return running_; }

 private:
  std::int64_t startup_attempt();
  std::int64_t running_tick(std::int64_t now, bool woken);
  void enter_running();
  void release_displays();
  void hide_displays(std::string_view fase);
  void forced_update(const std::string& target, bool critical);
  ApplyOutcome apply_policy_result(PolicyResult result, std::string_view label);
  std::int64_t file_check_interval();
  void back_off(std::int64_t now, std::uint32_t n);
  void emit() { env_.emit_gate_state(); }

  GateEnv& env_;
  GateStateStore& state_;
  GateFlags flags_;
  std::string version_;
  std::optional<std::int64_t> start_;
  bool running_ = false;

  // The running phase's own timers (monotonic milliseconds).
  std::int64_t next_file_check_ = 0;
  std::optional<std::int64_t> file_down_since_;
  std::optional<std::int64_t> reserve_until_;
  std::optional<std::int64_t> reconnect_at_;
  std::uint32_t file_failures_ = 0;
  std::uint32_t reconnects_ = 0;
  std::optional<bool> last_connectivity_;
  // The last refusal of an installation that cannot be replaced, said once.
  std::optional<std::string> said_refusal_;
};

// GATE_WAKE: "portao_tentar" sets it; the gate's wait ends early and
// consumes it. A wake-up while nobody waits ends the next wait at once.
class GateWake {
 public:
  void wake();
  // Waits up to `ms`; returns whether it was woken (and clears that).
  bool wait(std::int64_t ms);

 private:
  std::mutex lock_;
  std::condition_variable signal_;
  bool woken_ = false;
};
