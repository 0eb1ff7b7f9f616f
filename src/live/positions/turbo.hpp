#pragma once
// The network source's shared state: whether it runs, what the helper last
// said, how fresh and how frequent the positions are. One per process; the
// reading thread writes it, the commands and the status event read it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "common/json.hpp"

namespace live {

class Turbo {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Turbo(Clock::time_point start = Clock::now()) : start_(start) {}

  // Milliseconds since construction, wrapping after about 49.7 days; every
  // comparison on them is a wrapping difference.
  std::uint32_t ms_since_start(Clock::time_point now = Clock::now()) const;

  double hz() const {
    std::lock_guard guard(rate_lock_);
    return hz_;
  }
  void set_hz(double hz) {
    std::lock_guard guard(rate_lock_);
    hz_ = hz;
  }

  std::atomic<bool> ligado{false};    // started; the reading thread may run
  std::atomic<bool> ajudante{false};  // the helper said "ligado"
  std::atomic<bool> jogo{false};      // the helper's last game text said the game is open
  std::atomic<bool> negado{false};    // no capture right, so no helper was started
  std::atomic<std::uint32_t> last_position_ms{0};
  // A position was accepted since start: a time of 0 cannot tell "never"
  // from the first millisecond, nor from a counter that wrapped onto it.
  std::atomic<bool> had_position{false};

 private:
  Clock::time_point start_;
  mutable std::mutex rate_lock_;
  double hz_ = 0.0;
};

// TurboStatus {admin, ajudante, confiavel, hz, jogo, ligado, negado, recusou,
// vivo}: "vivo" while started and a position came less than 1.5 s before
// `now_ms`; never before the first position, as nothing is live then, though
// the source may have started within 1.5 s. "hz" null when not finite.
Json turbo_status_json(const Turbo& turbo, bool admin, bool refused, std::uint32_t now_ms);

// The effect of one status text (already made valid UTF-8): "ligado" sets
// `ajudante`; a text starting "jogo " sets `jogo` to whether it is longer than
// that and ends with "aberto"; any other text changes nothing.
void apply_status_text(Turbo& turbo, std::string_view text);

}  // namespace live
