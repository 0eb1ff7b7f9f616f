#pragma once
// What the application core calls in live game reading and overlays: the
// game process, the network source's status, the overlay windows, the
// map-screen button and map panel, the game's settings file, the status-bar
// reader's figures and the sending clock. The command bodies code against
// this interface; tests hand them a fake.

#include <array>
#include <cstdint>
#include <memory>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "common/json.hpp"
#include "shell/shell.hpp"

namespace live {


// One row of the built-in overlay table. Sizes are logical pixels.
struct DisplayRecord {
  std::string_view id;
  std::string_view page;
  double width;
  double height;
  int flag;  // 1 for the minimap only
};

// Every walk over the overlays goes in this order.
inline constexpr std::array<DisplayRecord, 3> display_table{{
    {"minimap", "overlay/minimap.html", 306, 368, 1},
    {"coords", "overlay/coords.html", 268, 118, 0},
    {"stats", "overlay/stats.html", 280, 240, 0},
}};

// The row of an overlay id (byte-exact), or null.
constexpr const DisplayRecord* find_display(std::string_view id) {
  for (const auto& row : display_table) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

constexpr bool is_display_id(std::string_view id) { return find_display(id) != nullptr; }

// The last game client rectangle, physical pixels.
struct GameRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// An overlay's margins, logical pixels.
struct Margins {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// A monitor's position and size divided by its scale factor.
struct MonitorRect {
  double x = 0, y = 0, width = 1920, height = 1080, scale = 1;
};

// The map panel's rectangle, physical pixels.
struct PanelRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The status-bar reader's cost figures.
struct VivoFigures {
  float cost_us = 0;      // smoothed cost of one reading
  float interval_ms = 0;  // smoothed time between readings
  std::uint64_t readings = 0;
  std::optional<float> hud_scale;  // once the bars' scale is known
};

class Services {
 public:
  virtual ~Services() = default;

  // --- process and network source ---
  // Whether this program may capture the game's traffic.
  virtual bool is_elevated() = 0;
  // The first process whose lower-cased name starts with "theisleclient".
  virtual std::optional<std::int64_t> find_game_process() = 0;
  // TurboStatus {ligado, ajudante, jogo, hz, negado, admin, recusou, confiavel, vivo}.
  virtual Json turbo_status_json() = 0;
  // The data reset: `ligado`, `ajudante` and `jogo` cleared, `negado` kept.
  virtual void clear_network_flags() = 0;

  // --- overlays ---
  // Stores displays.<id>, shows or hides the overlay, tells the pages and the tray.
  virtual void set_display_visible(std::string_view id, bool on) = 0;
  // Shows the overlay when wanted and the gate allows displays, else hides it.
  virtual void apply_overlay_visibility(std::string_view label, bool want) = 0;
  // "theme-update" / "opacity-update" to that overlay's window only.
  virtual void emit_theme_update(std::string_view id, const Json& vars) = 0;
  virtual void emit_opacity_update(std::string_view id, double opacity) = 0;
  // Moves every existing overlay to its place for these settings.
  virtual void place_overlays(const Json& settings) = 0;
  // The overlays' monitor: setting `monitor`, else the game's, else lastGameMonitor.
  virtual std::optional<std::int64_t> overlay_monitor_index(const Json& settings) = 0;
  // That monitor (the primary when the index names none) in logical pixels.
  virtual MonitorRect monitor_logical_rect(std::optional<std::int64_t> index) = 0;
  virtual Margins overlay_margins(std::string_view label) = 0;
  virtual void apply_overlay_margins(std::string_view label, double l, double t, double r, double b) = 0;

  // --- game window, map-screen button, map panel ---
  // Whether the game window's monitor has been found.
  virtual bool game_monitor_known() = 0;
  // A copy of the last game client rectangle, when one has been seen.
  virtual std::optional<GameRect> game_rect() = 0;
  virtual void place_tabbtn_window(std::int32_t x, std::int32_t y, std::uint32_t width,
                                   std::uint32_t height) = 0;
  virtual bool panel_open() = 0;
  virtual PanelRect panel_rect(const GameRect& game, double scale, double margin) = 0;
  // Opens a closed panel or closes an open one; runs off the main thread.
  virtual void toggle_map_panel() = 0;
  virtual void close_map_panel(bool refocus_game) = 0;
  // TabbtnState {aberto, cor}.
  virtual Json tabbtn_state_json() = 0;

  // --- the game's settings file ---
  virtual std::optional<std::filesystem::path> game_user_settings_path() = 0;
  virtual std::optional<std::int64_t> read_fullscreen_mode() = 0;
  // Error texts: "sem_pasta", "sem_ini", or the file system's.
  virtual std::expected<void, std::string> write_borderless_mode() = 0;
  // Starts the thread that closes the game, rewrites its settings and starts
  // it again; that thread clears SCREEN_FIX_BUSY (core/flags.hpp) when it ends.
  virtual void start_screen_mode_fix() = 0;

  // --- status bars ---
  // Nothing until the reader has created its state.
  virtual std::optional<VivoFigures> vivo_figures() = 0;
  // The last reading found the status bars.
  virtual bool vivo_bars_seen() = 0;

  // --- clocks ---
  // Milliseconds on the sending module's monotonic clock, plus 1.
  virtual std::uint64_t envio_clock_ms() = 0;
};

// Where the status-bar reader's figures come from, once it is linked in
// (set at set-up; until then the services report none).
void set_vivo_figures_source(std::function<std::optional<VivoFigures>()> source);

// The map-screen button and map panel, once their module is linked in (set
// when the program's commands are made; until then the services answer the
// state the program starts in).
struct MapButtonServices {
  std::function<std::optional<GameRect>()> game_rect;
  std::function<void(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t)> place_tabbtn_window;
  std::function<bool()> panel_open;
  std::function<PanelRect(const GameRect&, double, double)> panel_rect;
  std::function<void()> toggle_map_panel;
  std::function<void(bool)> close_map_panel;
  std::function<Json()> tabbtn_state_json;
};
void set_map_button_services(MapButtonServices services);

// The program's implementation of these services. `refresh_tray_menu` tells
// the tray that an overlay switch changed.
std::unique_ptr<Services> make_services(shell::Shell& shell, AppState& state,
                                        std::function<void()> refresh_tray_menu = {});

}  // namespace live
