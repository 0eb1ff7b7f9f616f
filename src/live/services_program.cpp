// The live services the program's commands call: the game readers, the
// overlays, the map-screen button and panel, and the game's files.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>

#include "core/flags.hpp"
#include "core/settings.hpp"
#include "core/themes.hpp"
#include "live/game/game_monitor.hpp"
#include "live/game/game_window_close.hpp"
#include "live/game_files/borderless_mode.hpp"
#include "live/game_files/game_settings_file.hpp"
#include "live/game_files/screen_mode_fix_thread.hpp"
#include "live/overlays/overlay_windows.hpp"
#include "live/positions/network_source.hpp"
#include "live/positions/network_source_program.hpp"
#include "live/router.hpp"
#include "live/services.hpp"
#include "platform/elevation.hpp"
#include "platform/game_process.hpp"

namespace live {
namespace {

// Guards the figures source: the setter writes it and vivo_figures_source copies it, both under
// this lock.
std::mutex vivo_figures_lock;
// A function-local static, so it exists before any setter or reader first touches it; it stays
// empty until set_vivo_figures_source runs.
std::function<std::optional<VivoFigures>()>& vivo_figures_slot() {
  static std::function<std::optional<VivoFigures>()> source;
  return source;
}
// Returns a copy so that the source itself is called outside the lock. A setter running meanwhile
// does not change the copy already in use.
std::function<std::optional<VivoFigures>()> vivo_figures_source() {
  std::lock_guard guard(vivo_figures_lock);
  return vivo_figures_slot();
}

// Guards the map-button bundle in the same way as the figures source.
std::mutex map_button_lock;
MapButtonServices& map_button_slot() {
  static MapButtonServices services;
  return services;
}
// Copies the whole bundle under the lock. Each service method below then calls one member of its
// own copy and skips it when that member is empty.
MapButtonServices map_button() {
  std::lock_guard guard(map_button_lock);
  return map_button_slot();
}

// Forwards each call to the module that owns it. The map-button calls go through the registered
// callbacks and give the start state while none are set.
class ProgramLiveServices final : public Services {
 public:
  ProgramLiveServices(shell::Shell& shell, AppState& state, std::function<void()> refresh_tray_menu)
      : shell_(shell), state_(state), refresh_tray_menu_(std::move(refresh_tray_menu)) {}

  bool is_elevated() override { return ::is_elevated(); }
  std::optional<std::int64_t> find_game_process() override { return ::find_game_process(); }
  Json turbo_status_json() override { return program_turbo_status(); }
  void clear_network_flags() override { clear_program_network_flags(); }

  void set_display_visible(std::string_view id, bool on) override {
    live::set_display_visible(shell_, state_, id, on, refresh_tray_menu_);
  }
  void apply_overlay_visibility(std::string_view label, bool want) override {
    live::apply_overlay_visibility(shell_, label, want);
  }
  void emit_theme_update(std::string_view id, const Json& vars) override {
    shell_.emit_to(id, "theme-update", vars);
  }
  void emit_opacity_update(std::string_view id, double opacity) override {
    shell_.emit_to(id, "opacity-update", opacity);
  }
  void place_overlays(const Json& settings) override { live::place_overlays(shell_, settings); }
  // The game's monitor index is passed only once it is known; otherwise nullopt is passed.
  std::optional<std::int64_t> overlay_monitor_index(const Json& settings) override {
    const auto game = game_monitor();
    return live::overlay_monitor_index(settings, game.known ? std::optional(game.index) : std::nullopt);
  }
  MonitorRect monitor_logical_rect(std::optional<std::int64_t> index) override {
    return live::monitor_logical_rect(shell_.monitors(), index);
  }
  Margins overlay_margins(std::string_view label) override { return live::overlay_margins(label); }
  void apply_overlay_margins(std::string_view label, double l, double t, double r, double b) override {
    live::apply_overlay_margins(shell_, label, l, t, r, b);
  }

  bool game_monitor_known() override { return game_monitor().known; }
  // Gives nothing until a game_rect callback is registered.
  std::optional<GameRect> game_rect() override {
    const auto m = map_button();
    return m.game_rect ? m.game_rect() : std::nullopt;
  }
  void place_tabbtn_window(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) override {
    if (const auto m = map_button(); m.place_tabbtn_window) m.place_tabbtn_window(x, y, w, h);
  }
  bool panel_open() override {
    const auto m = map_button();
    // An unset callback counts as a closed panel.
    return m.panel_open && m.panel_open();
  }
  PanelRect panel_rect(const GameRect& game, double scale, double margin) override {
    const auto m = map_button();
    // An empty rectangle when no callback is set.
    return m.panel_rect ? m.panel_rect(game, scale, margin) : PanelRect{};
  }
  void toggle_map_panel() override {
    if (const auto m = map_button(); m.toggle_map_panel) m.toggle_map_panel();
  }
  void close_map_panel(bool refocus_game) override {
    if (const auto m = map_button(); m.close_map_panel) m.close_map_panel(refocus_game);
  }
  Json tabbtn_state_json() override {
    const auto m = map_button();
    // Without a callback, gives the same start answer as before the module links in: `aberto`
    // false and the default `cor`.
    return m.tabbtn_state_json ? m.tabbtn_state_json() : Json{{"aberto", false}, {"cor", "#6fe9df"}};
  }

  std::optional<std::filesystem::path> game_user_settings_path() override { return live::game_user_settings_path(); }
  std::optional<std::int64_t> read_fullscreen_mode() override { return live::read_fullscreen_mode(); }
  // Looks up the settings path afresh on each write, so a path that appears later is picked up.
  std::expected<void, std::string> write_borderless_mode() override {
    return live::write_borderless_mode(game_user_settings_path());
  }
  void start_screen_mode_fix() override { start_screen_mode_fix_thread(shell_, *this, live::close_game_window); }

  // Gives nothing until set_vivo_figures_source runs, and after that whatever the source answers.
  std::optional<VivoFigures> vivo_figures() override {
    const auto source = vivo_figures_source();
    return source ? source() : std::nullopt;
  }
  // Reads the HUD_VISIBLE flag, which the reader sets through its set_hud_visible port.
  bool vivo_bars_seen() override { return HUD_VISIBLE.load(); }

  // Unlike the start services, this uses the sending module's clock, so every caller shares one
  // time base.
  std::uint64_t envio_clock_ms() override { return live::envio_clock_ms(); }

 private:
  shell::Shell& shell_;
  AppState& state_;
  std::function<void()> refresh_tray_menu_;
};

}  // namespace

// Replaces the whole bundle at once. Later calls see the new callbacks, while calls already
// holding a copy keep the old ones.
void set_map_button_services(MapButtonServices services) {
  std::lock_guard guard(map_button_lock);
  map_button_slot() = std::move(services);
}

// Replaces the source under the lock, and a call already holding a copy keeps the old one.
void set_vivo_figures_source(std::function<std::optional<VivoFigures>()> source) {
  std::lock_guard guard(vivo_figures_lock);
  vivo_figures_slot() = std::move(source);
}

// Each call builds a new ProgramLiveServices, and all of them share the two registered slots.
std::unique_ptr<Services> make_services(shell::Shell& shell, AppState& state,
                                        std::function<void()> refresh_tray_menu) {
  return std::make_unique<ProgramLiveServices>(shell, state, std::move(refresh_tray_menu));
}

}  // namespace live
