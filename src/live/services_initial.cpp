// The live services as they stand before the game readers, the overlays and
// the map panel exist: every answer is the state the program starts in, and
// nothing reports work it has not done.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "core/flags.hpp"
#include "core/settings.hpp"
#include "core/themes.hpp"
#include "live/network_source.hpp"
#include "live/network_source_program.hpp"
#include "live/services.hpp"
#include "platform/elevation.hpp"

namespace live {
namespace {

// The integer at `key` when the settings are an object and the value is a JSON integer that fits
// in int64. Absent, float, string or out-of-range values give nothing.
std::optional<std::int64_t> integer_setting(const Json& settings, std::string_view key) {
  if (!settings.is_object()) return std::nullopt;
  auto it = settings.find(key);
  if (it == settings.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned value above INT64_MAX would not convert faithfully to int64, so it is treated as
  // absent.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t{static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())}) return std::nullopt;
  return it->get<std::int64_t>();
}

// Answers each call with the program's starting state: no game, no monitor, no panel, and overlays
// always hidden.
class InitialServices final : public Services {
 public:
  InitialServices(shell::Shell& shell, AppState& state, std::function<void()> refresh_tray_menu)
      : shell_(shell), state_(state), refresh_tray_menu_(std::move(refresh_tray_menu)) {}

  bool is_elevated() override { return ::is_elevated(); }
  std::optional<std::int64_t> find_game_process() override { return std::nullopt; }
  Json turbo_status_json() override { return program_turbo_status(); }
  void clear_network_flags() override { clear_program_network_flags(); }

  // Stores the switch first. Only when switching on, it pushes the overlay's theme, its opacity
  // and the last coord and dino payloads so the page starts current. It then applies visibility
  // (here always a hide), broadcasts the whole displays object and refreshes the tray when a
  // callback was given.
  void set_display_visible(std::string_view id, bool on) override {
    SettingsStore& settings = *state_.settings;
    set_settings_entry(settings, "displays", id, on);
    if (on) {
      const Json theme = settings_get_path(settings, {"displayThemes", id});
      // A missing or non-string theme falls back to "jungle".
      emit_theme_update(id, theme_vars(theme.is_string() ? theme.get_ref<const std::string&>() : "jungle"));
      const auto opacity = json_number(settings_get_path(settings, {"displayOpacity", id}));
      // Opacity is clamped into [0.15, 1], and a missing or non-finite value gives 1. Example:
      // 0.05 becomes 0.15, and 2 becomes 1.
      emit_opacity_update(id, opacity && std::isfinite(*opacity) ? std::clamp(*opacity, 0.15, 1.0) : 1.0);
      if (auto coord = state_.last_coord.copy()) shell_.emit_to(id, "coord-update", *coord);
      if (auto dino = state_.last_dino.copy()) shell_.emit_to(id, "dino-update", *dino);
    }
    apply_overlay_visibility(id, on);
    shell_.emit("displays-update", settings_get_path(settings, {"displays"}));
    if (refresh_tray_menu_) refresh_tray_menu_();
  }
  // The gate has not opened yet, so no overlay may show.
  void apply_overlay_visibility(std::string_view label, bool) override {
    // Only a window that exists is hidden; an unknown label does nothing.
    if (shell_.has_window(label)) shell_.hide(label);
  }
  void emit_theme_update(std::string_view id, const Json& vars) override {
    shell_.emit_to(id, "theme-update", vars);
  }
  void emit_opacity_update(std::string_view id, double opacity) override {
    shell_.emit_to(id, "opacity-update", opacity);
  }
  void place_overlays(const Json&) override {}
  // Without a game monitor the order is the `monitor` setting, then `lastGameMonitor`, and each
  // must pass integer_setting.
  std::optional<std::int64_t> overlay_monitor_index(const Json& settings) override {
    if (auto chosen = integer_setting(settings, "monitor")) return chosen;
    return integer_setting(settings, "lastGameMonitor");
  }
  MonitorRect monitor_logical_rect(std::optional<std::int64_t> index) override {
    const auto monitors = shell_.monitors();
    const shell::Monitor* chosen = nullptr;
    // An index in range picks that monitor. A negative or too-large index falls to the first
    // primary, and with no primary or no monitors the default 1920×1080 at scale 1 comes back.
    if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < monitors.size()) {
      chosen = &monitors[static_cast<std::size_t>(*index)];
    }
    for (const auto& m : monitors) {
      if (!chosen && m.primary) chosen = &m;
    }
    if (!chosen) return {};
    // A non-positive scale factor counts as 1 so the division stays finite. Example: bounds
    // (1920,0) sized 3840×2160 at scale 2 give x 960, y 0, 1920×1080.
    const double scale = chosen->scale_factor > 0 ? chosen->scale_factor : 1.0;
    return {chosen->bounds.x / scale, chosen->bounds.y / scale, chosen->bounds.width / scale,
            chosen->bounds.height / scale, scale};
  }
  Margins overlay_margins(std::string_view) override { return {}; }
  void apply_overlay_margins(std::string_view, double, double, double, double) override {}

  bool game_monitor_known() override { return false; }
  std::optional<GameRect> game_rect() override { return std::nullopt; }
  void place_tabbtn_window(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) override {}
  bool panel_open() override { return false; }
  PanelRect panel_rect(const GameRect&, double, double) override { return {}; }
  void toggle_map_panel() override {}
  void close_map_panel(bool) override {}
  // The fixed start answer: `aberto` false and the default `cor`.
  Json tabbtn_state_json() override { return Json{{"aberto", false}, {"cor", "#6fe9df"}}; }

  std::optional<std::filesystem::path> game_user_settings_path() override { return std::nullopt; }
  std::optional<std::int64_t> read_fullscreen_mode() override { return std::nullopt; }
  // No settings path is known here, so writing always fails with "sem_pasta".
  std::expected<void, std::string> write_borderless_mode() override { return std::unexpected("sem_pasta"); }
  // No thread is started, so the busy flag is cleared at once, as the thread would do when it
  // ends. Left set, the flag would stay busy.
  void start_screen_mode_fix() override { SCREEN_FIX_BUSY = false; }

  std::optional<VivoFigures> vivo_figures() override { return std::nullopt; }
  bool vivo_bars_seen() override { return false; }

  // Milliseconds since this object was built, plus 1, so even the first call returns at least 1.
  // It uses the steady clock, so wall-clock changes do not move it.
  std::uint64_t envio_clock_ms() override {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + 1;
  }

 private:
  shell::Shell& shell_;
  AppState& state_;
  std::function<void()> refresh_tray_menu_;
  // Taken when the object is constructed; envio_clock_ms counts from here.
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

// Each call builds a new InitialServices with its own clock start.
std::unique_ptr<Services> make_services(shell::Shell& shell, AppState& state,
                                        std::function<void()> refresh_tray_menu) {
  return std::make_unique<InitialServices>(shell, state, std::move(refresh_tray_menu));
}

}  // namespace live
