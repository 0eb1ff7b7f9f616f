/*
 * Provides fakes for the live and gate services, plus a fixture that wires them, the shared fake
 * shell and a temporary settings store into a commands::Context. Tests set public fields on the
 * fakes to choose what the services report, run a command, then read the recording vectors and
 * counters to see what the command asked for. The fixture's hooks run scheduled and delayed work
 * at once, so a command's effects are visible as soon as dispatch returns unless a test swaps a
 * hook.
 */
#pragma once
// Fakes of the two neighbouring subsystems for the command tests, and a
// context over the shared fake shell and a settings store in a temporary folder.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/context.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

// Each query method returns a field the test sets. Each action method appends to a record or bumps
// a counter instead of touching windows or files.
class FakeLive : public live::Services {
 public:
  bool elevated = false;
  std::optional<std::int64_t> game;
  // Starts with both flags off. clear_network_flags adds a third key to this same object, so later
  // turbo_status_json calls include it.
  Json turbo = Json{{"admin", false}, {"vivo", false}};
  std::optional<std::int64_t> monitor_index;
  live::MonitorRect monitor_rect;
  std::map<std::string, live::Margins, std::less<>> margins;
  bool monitor_known = false;
  std::optional<live::GameRect> game_area;
  bool panel_is_open = false;
  std::optional<std::filesystem::path> ini_path;
  std::optional<std::int64_t> fullscreen_mode;
  std::expected<void, std::string> borderless_result;
  std::optional<live::VivoFigures> vivo;
  bool bars_seen = false;
  // envio_clock_ms returns this unchanged, so a test moves time by assigning it.
  std::uint64_t clock_ms = 1000;

  // What the bodies asked for.
  std::vector<std::pair<std::string, bool>> visibility_set;     // set_display_visible
  std::vector<std::pair<std::string, bool>> visibility_applied;  // apply_overlay_visibility
  std::vector<std::pair<std::string, Json>> themes_sent;
  std::vector<std::pair<std::string, double>> opacities_sent;
  std::vector<Json> placed_with;
  std::vector<std::string> margins_applied;
  std::vector<live::PanelRect> tabbtn_places;
  std::vector<std::tuple<double, double>> panel_rect_asks;  // scale, margin
  // Atomic, so it can be bumped and read from different threads without a data race.
  std::atomic<int> toggles = 0;
  std::function<void()> while_toggling;  // runs inside each toggle
  std::vector<bool> closes;
  int screen_fixes = 0;
  int borderless_writes = 0;

  bool is_elevated() override { return elevated; }
  std::optional<std::int64_t> find_game_process() override { return game; }
  Json turbo_status_json() override { return turbo; }
  void clear_network_flags() override { turbo["ligado"] = false; }
  void set_display_visible(std::string_view id, bool on) override { visibility_set.emplace_back(id, on); }
  void apply_overlay_visibility(std::string_view label, bool want) override {
    visibility_applied.emplace_back(label, want);
  }
  void emit_theme_update(std::string_view id, const Json& vars) override { themes_sent.emplace_back(id, vars); }
  void emit_opacity_update(std::string_view id, double opacity) override { opacities_sent.emplace_back(id, opacity); }
  void place_overlays(const Json& settings) override { placed_with.push_back(settings); }
  std::optional<std::int64_t> overlay_monitor_index(const Json&) override { return monitor_index; }
  live::MonitorRect monitor_logical_rect(std::optional<std::int64_t>) override { return monitor_rect; }
  // Labels with no entry get default-constructed Margins, so a test fills in only the labels it
  // checks.
  live::Margins overlay_margins(std::string_view label) override {
    auto it = margins.find(label);
    return it == margins.end() ? live::Margins{} : it->second;
  }
  void apply_overlay_margins(std::string_view label, double, double, double, double) override {
    margins_applied.emplace_back(label);
  }
  bool game_monitor_known() override { return monitor_known; }
  std::optional<live::GameRect> game_rect() override { return game_area; }
  // The unsigned width and height are cast to signed to fit PanelRect, so tests compare placements
  // as PanelRect values.
  void place_tabbtn_window(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) override {
    tabbtn_places.push_back({x, y, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
  }
  bool panel_open() override { return panel_is_open; }
  // Records the scale and margin asked for, then shrinks the game area by margin times scale,
  // truncated, on every side. For example, a 1000x800 area at (0,0) with margin 10 and scale 1.5
  // gives m=15 and (15,15,970,770).
  live::PanelRect panel_rect(const live::GameRect& g, double scale, double margin) override {
    panel_rect_asks.emplace_back(scale, margin);
    const auto m = static_cast<std::int32_t>(margin * scale);
    return {g.x + m, g.y + m, g.width - 2 * m, g.height - 2 * m};
  }
  void toggle_map_panel() override {
    // The hook runs before the count rises, so code inside it sees the count from before this
    // toggle.
    if (while_toggling) while_toggling();
    ++toggles;
  }
  void close_map_panel(bool refocus) override { closes.push_back(refocus); }
  Json tabbtn_state_json() override { return Json{{"aberto", panel_is_open}, {"cor", "#6fe9df"}}; }
  std::optional<std::filesystem::path> game_user_settings_path() override { return ini_path; }
  std::optional<std::int64_t> read_fullscreen_mode() override { return fullscreen_mode; }
  // Counts every attempt. Only a success changes the reported mode to 1, so a later
  // read_fullscreen_mode shows the write took effect; a failure keeps the old mode and returns the
  // error.
  std::expected<void, std::string> write_borderless_mode() override {
    ++borderless_writes;
    if (borderless_result) fullscreen_mode = 1;
    return borderless_result;
  }
  void start_screen_mode_fix() override { ++screen_fixes; }
  std::optional<live::VivoFigures> vivo_figures() override { return vivo; }
  bool vivo_bars_seen() override { return bars_seen; }
  std::uint64_t envio_clock_ms() override { return clock_ms; }
};

// Both the snapshot and an edit create a default state on first use, so tests need not set one.
// Diagnostic commands reply with the name of the call they logged.
class FakeGate : public gate::Services {
 public:
  std::optional<gate::GateState> state;
  int wakes = 0;
  std::vector<std::string> diag_calls;

  Json gate_snapshot() override {
    if (!state) state.emplace();
    // The snapshot carries only these three fields of the state.
    return Json{{"fase", state->fase}, {"tentativa", state->tentativa}, {"pausado", state->pausado}};
  }
  void edit_gate_state(const std::function<void(gate::GateState&)>& edit) override {
    if (!state) state.emplace();
    edit(*state);
  }
  void wake_gate() override { ++wakes; }
  Json cmd_diag_estado() override { return record("estado"); }
  Json cmd_diag_aceitar() override { return record("aceitar"); }
  Json cmd_diag_ligar(bool on) override { return record(on ? "ligar true" : "ligar false"); }
  void diag_forget() override { diag_calls.emplace_back("forget"); }

 private:
  // Logs the call by name and echoes it back as {"call": name}, so a test can check both the call
  // and the reply that reached the page.
  Json record(std::string call) {
    diag_calls.push_back(call);
    return Json{{"call", call}};
  }
};

struct LogLine {
  std::string tag, message;
};

// A command context over fakes, a settings store in a temporary folder and
// hooks that record what they were asked and run work at once.
struct CommandsFixture {
  // Declared first, so it is destroyed last, after the state whose store was loaded from it.
  TempDir dir;
  fakes::FakeShell shell;
  FakeLive live;
  FakeGate gate;
  AppState state;
  std::vector<LogLine> log;
  std::vector<bool> auto_game;
  int tray_refreshes = 0;
  std::vector<std::chrono::milliseconds> delays;
  std::unique_ptr<commands::Context> context;

  CommandsFixture() {
    // The store is loaded before the hooks and the context are built, so commands find it in state
    // from the first call.
    state.settings = settings_load(dir.path());
    commands::Hooks hooks;
    hooks.set_auto_game = [this](bool on) { auto_game.push_back(on); };
    hooks.refresh_tray_menu = [this] { ++tray_refreshes; };
    hooks.system_langid = [] { return std::uint16_t{0x07}; };  // German
    hooks.request_elevation = [] { return commands::ElevationOutcome{}; };
    // Running work on the caller's thread makes asynchronous commands answer before dispatch
    // returns. A test that needs the pending case replaces this hook.
    hooks.run_async = [](std::function<void()> work) { work(); };
    // Records each delay asked for, then runs the work without waiting, so a test can check the
    // delay and its effect together.
    hooks.run_later = [this](std::chrono::milliseconds delay, std::function<void()> work) {
      delays.push_back(delay);
      work();
    };
    // Fixed reply strings let dispatcher tests see that the answer came from the hook.
    hooks.limpar_dados = [](shell::Respond respond) { respond(shell::CommandResult::reply("reset")); };
    hooks.desinstalar = [](shell::Respond respond) { respond(shell::CommandResult::reply("uninstall")); };
    hooks.log = [this](std::string_view tag, std::string_view message) {
      log.push_back({std::string(tag), std::string(message)});
    };
    // A fixed clock keeps any timestamp a command computes the same on every run.
    hooks.now_ms = [] { return std::int64_t{1'800'000'000'000}; };
    context.reset(new commands::Context{shell, state, live, gate, std::move(hooks), {}});
  }

  commands::Context& c() { return *context; }
  // Copies only the events whose name matches exactly, in the order the fake shell recorded them.
  std::vector<fakes::EmittedEvent> events_named(std::string_view name) const {
    std::vector<fakes::EmittedEvent> out;
    for (const auto& e : shell.emitted) {
      if (e.event == name) out.push_back(e);
    }
    return out;
  }
  SettingsStore& settings() { return *state.settings; }
  // Reads a nested value by key path. For example, {"displayThemes","stats"} reads the stats entry
  // under displayThemes.
  Json stored(std::initializer_list<std::string_view> keys) { return settings_get_path(settings(), keys); }
};
