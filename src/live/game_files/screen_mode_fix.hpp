#pragma once
// The window-mode switch while the game runs: close the game, wait for it to
// go, rewrite its settings to borderless, start it again through Steam, and
// tell the pages each phase ("modo-tela").

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace live {

inline constexpr std::string_view steam_game_url = "steam://rungameid/376210";

// {"fase": phase, "modo": the settings file's window mode or null}
Json screen_mode_phase_payload(std::string_view phase, std::optional<std::int64_t> mode);

// What the switch touches outside itself.
class ScreenModeFixPorts {
 public:
  virtual ~ScreenModeFixPorts() = default;
  virtual bool game_running() = 0;
  virtual void close_game_window() = 0;
  virtual void sleep_ms(std::uint64_t ms) = 0;
  virtual std::expected<void, std::string> write_borderless_mode() = 0;
  // "modo-tela" to every page; a failure is ignored.
  virtual void emit_phase(std::string_view phase) = 0;
  // The desktop's handler for steam_game_url; a failure is ignored.
  virtual void open_steam() = 0;
};

// Phases: "fechando", then "erro_fechar" when the game is still there after
// about 60 s (closed again after about 10.5 s), else "ajustando", then "erro"
// when the rewrite fails, else "abrindo" and, 40 s later, "pronto". Clears
// SCREEN_FIX_BUSY exactly once, at whichever end.
void run_screen_mode_fix(ScreenModeFixPorts& ports);

}  // namespace live
