#include "live/game_files/screen_mode_fix.hpp"

#include "core/flags.hpp"

namespace live {
namespace {

// Clears SCREEN_FIX_BUSY once: where the run says so, else when it ends,
// also by an exception.
class BusyRelease {
 public:
  BusyRelease() = default;
  BusyRelease(const BusyRelease&) = delete;
  BusyRelease& operator=(const BusyRelease&) = delete;
  ~BusyRelease() { now(); }
  void now() {
    if (!done_) SCREEN_FIX_BUSY = false;
    done_ = true;
  }

 private:
  bool done_ = false;
};

}  // namespace

Json screen_mode_phase_payload(std::string_view phase, std::optional<std::int64_t> mode) {
  return Json{{"fase", phase}, {"modo", mode ? Json(*mode) : Json(nullptr)}};
}

void run_screen_mode_fix(ScreenModeFixPorts& ports) {
  BusyRelease busy;
  ports.emit_phase("fechando");
  ports.close_game_window();
  for (int poll = 1;; ++poll) {
    ports.sleep_ms(500);
    if (!ports.game_running()) break;
    if (poll == 21) ports.close_game_window();
    if (poll == 120) {
      ports.emit_phase("erro_fechar");
      return;
    }
  }
  ports.sleep_ms(1500);
  ports.emit_phase("ajustando");
  if (!ports.write_borderless_mode()) {
    ports.emit_phase("erro");
    return;
  }
  ports.emit_phase("abrindo");
  ports.open_steam();
  // The game monitor keeps not counting the game's absence while it starts.
  ports.sleep_ms(40'000);
  busy.now();
  ports.emit_phase("pronto");
}

}  // namespace live
