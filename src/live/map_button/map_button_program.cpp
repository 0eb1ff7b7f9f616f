/*
 * Joins the map-panel rules and the button loop to the shell. ShellPanelWindow carries out each
 * PanelWindow operation on the "mapajogo" window and sends button updates to "tabbtn". One
 * instance sits in a function-local slot. The first program_map_button_services call fills it, and
 * after that it is shared by the services' lambdas, the window-event handler and the loop's ensure
 * and close ports, which do nothing until then. tabbtn_place_loop connects every ButtonLoopPorts
 * entry to the shell, screen capture and shared state, turns the loop every 40 ms and waits while
 * the game is not running.
 */
#include "live/map_button/map_button_program.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/flags.hpp"
#include "core/log.hpp"
#include "live/game/game_focus.hpp"
#include "live/game/game_presence.hpp"
#include "live/game/game_window.hpp"
#include "live/heading/cursor_probe.hpp"
#include "live/map_button/button_loop.hpp"
#include "live/map_button/map_button_state.hpp"
#include "live/map_button/map_panel.hpp"
#include "live/map_button/panel_rules.hpp"
#include "live/overlays/overlay_windows.hpp"
#include "platform/screen_capture.hpp"

namespace live {
namespace {

// Shell window labels; the panel's label is also the event name its payloads go out under.
constexpr std::string_view panel_label = "mapajogo";
constexpr std::string_view button_label = "tabbtn";

// Takes a physical-pixel rectangle and does nothing while the button window does not exist. Width
// and height are raised to at least 1 before conversion; e.g. at scale 1.5 a place of (300, 150,
// 90, 0) becomes position (200, 100) and size (60, 0.67).
void place_button(shell::Shell& shell, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  if (!shell.has_window(button_label)) return;
  double scale = shell.scale_factor(button_label);
  // A zero, negative, NaN or infinite scale falls back to 1 so the divisions below stay finite.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  // The shell places windows in logical pixels; the button's place is physical.
  shell.set_size(button_label, std::max<std::uint32_t>(w, 1) / scale, std::max<std::uint32_t>(h, 1) / scale);
  shell.set_position(button_label, x / scale, y / scale);
}

void emit_button_state(shell::Shell& shell) { shell.emit_to(button_label, "tabbtn-estado", tabbtn_state_json()); }

class ShellPanelWindow final : public PanelWindow {
 public:
  ShellPanelWindow(shell::Shell& shell, std::string url) : shell_(shell), url_(std::move(url)) {}

  // Checks once without the lock for the common case, then again under build_lock_, so two threads
  // asking at once (the loop's ensure port and a click) create the window only once. The window
  // starts hidden, unfocused and far off screen; toggle_map_panel's place call moves it before it
  // is shown.
  bool ensure() override {
    if (shell_.has_window(panel_label)) return true;
    std::lock_guard one_build(build_lock_);
    if (shell_.has_window(panel_label)) return true;
    shell::WindowOptions o;
    o.url = url_;
    o.title = "Skarvel";
    o.width = 1352;
    o.height = 862;
    o.x = -32000;
    o.y = -32000;
    o.resizable = false;
    o.visible = false;
    o.transparent = true;
    o.decorations = false;
    o.always_on_top = true;
    o.above_overlays = true;
    o.focus = false;
    o.skip_taskbar = true;
    o.shadow = false;
    // If creation fails, another caller may still have made the window, so the answer is whether
    // it exists now.
    if (!shell_.create_window(panel_label, o)) return shell_.has_window(panel_label);
    // The lock-down waits 900 ms on a side thread and is then handed to the shell through post.
    after(900, [this] { shell_.post([this] { shell_.lock_down_webview(panel_label); }); });
    // The page stays hidden until toggle_map_panel turns it on for an open.
    set_webview_visible(false);
    log("painel do mapa criado");
    return true;
  }
  double scale() override { return shell_.scale_factor(panel_label); }
  void place(const PanelRect& r) override {
    double s = scale();
    if (!(s > 0) || !std::isfinite(s)) s = 1;
    shell_.set_size(panel_label, r.width / s, r.height / s);
    shell_.set_position(panel_label, r.x / s, r.y / s);
  }
  void set_webview_visible(bool on) override { shell_.set_webview_visible(panel_label, on); }
  void emit(const Json& payload) override { shell_.emit_to(panel_label, "mapajogo", payload); }
  void show_and_focus() override {
    shell_.show(panel_label);
    shell_.focus(panel_label);
  }
  void hide() override { shell_.hide(panel_label); }
  void raise_button() override {
    if (shell_.has_window(button_label)) shell_.set_always_on_top(button_label, true);
  }
  // Does nothing until a non-zero game window handle has been stored in GAME_HWND.
  void refocus_game() override {
    if (const auto game = GAME_HWND.load()) activate_window(game);
  }
  void emit_button_state() override { live::emit_button_state(shell_); }
  void log(std::string_view line) override { app_log("tabbtn", line); }
  // Each call starts one detached thread that sleeps and then runs work on that same thread, so
  // work must not assume it runs on the shell's thread.
  void after(unsigned ms, std::function<void()> work) override {
    try {
      std::thread([ms, work = std::move(work)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        work();
      }).detach();
    } catch (const std::system_error&) {
      // No thread: the next open or close settles the window.
    }
  }

 private:
  shell::Shell& shell_;
  std::string url_;
  std::mutex build_lock_;
};

// Holds the single panel for the whole program. It is filled only while empty, so later
// program_map_button_services calls reuse the first panel with its first shell and URL.
std::unique_ptr<ShellPanelWindow>& panel_slot() {
  static std::unique_ptr<ShellPanelWindow> panel;
  return panel;
}

}  // namespace

MapButtonServices program_map_button_services(shell::Shell& shell, std::string panel_url) {
  if (!panel_slot()) panel_slot() = std::make_unique<ShellPanelWindow>(shell, std::move(panel_url));
  ShellPanelWindow& panel = *panel_slot();
  MapButtonServices s;
  s.game_rect = [] { return GAME_RECT.get(); };
  s.place_tabbtn_window = [&shell](std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    place_button(shell, x, y, w, h);
  };
  s.panel_open = [] { return PANEL_OPEN.load(); };
  s.panel_rect = [](const GameRect& game, double scale, double margin) { return map_panel_rect(game, scale, margin); };
  // Reads the gate, game rectangle, button width, margin and clock at the moment of the click and
  // passes them as one PanelInputs.
  s.toggle_map_panel = [&panel] {
    toggle_map_panel(panel, {DISPLAYS_ALLOWED.load(), GAME_RECT.get(), TABBTN_WIDTH.get(),
                             static_cast<double>(PANEL_MARGIN.load()), tabbtn_clock_ms()});
  };
  s.close_map_panel = [&panel](bool refocus) { close_map_panel(panel, refocus, tabbtn_clock_ms()); };
  s.tabbtn_state_json = [] { return tabbtn_state_json(); };
  return s;
}

void on_map_panel_window_event(shell::Shell& shell, shell::WindowEvent event) {
  if (!panel_slot()) return;
  PanelEvent e = PanelEvent::other;
  if (event == shell::WindowEvent::close_requested) e = PanelEvent::close_requested;
  if (event == shell::WindowEvent::focused) e = PanelEvent::focused;
  if (event == shell::WindowEvent::unfocused) e = PanelEvent::unfocused;
  // on_panel_window_event returns true only for a close request. The shell's close is then refused
  // and the window is kept, to be hidden by close_map_panel's delayed step.
  if (on_panel_window_event(*panel_slot(), e, tabbtn_clock_ms())) shell.prevent_close(panel_label);
}

void tabbtn_place_loop(shell::Shell& shell, std::function<std::uint64_t()> last_coord_ms) {
  ScreenCaptureCache cache;
  ButtonLoop loop;
  ButtonLoopPorts p;
  p.now_ms = tabbtn_clock_ms;
  p.foreground_window = []() -> std::optional<std::uint64_t> { return foreground_window(); };
  p.game_in_foreground = [] { return game_in_foreground(); };
  p.cursor_shown = [] { return cursor_shown(); };
  p.client_rect = [](std::uint64_t window) -> std::optional<GameRect> {
    const auto r = client_rect_on_screen(window);
    if (!r) return std::nullopt;
    return GameRect{r->x, r->y, r->width, r->height};
  };
  // Points the capture cache at the current game window before each scan; scan_tab_bar asks for
  // screen boxes, and a failed capture gives it nothing for that box.
  p.scan = [&cache](const GameRect& client, double u) {
    cache.set_source_window(GAME_HWND.load());
    return scan_tab_bar({client.x, client.y, client.width, client.height}, u,
                        [&cache](const ScreenBox& box) -> std::optional<ScreenPixels> {
                          const auto pixels = capture_screen_region(cache, box.x, box.y, box.width, box.height);
                          if (!pixels) return std::nullopt;
                          return ScreenPixels{box.x, box.y, pixels->width, pixels->height, pixels->bytes};
                        });
  };
  p.button_width = [] { return TABBTN_WIDTH.get(); };
  p.last_coord_ms = std::move(last_coord_ms);
  p.displays_allowed = [] { return DISPLAYS_ALLOWED.load(); };
  p.emit_tab_jogo = [&shell](bool on) { shell.emit("tab-jogo", Json(on)); };
  p.log = [](std::string_view line) { app_log("tabbtn", line); };
  p.ensure_panel = [] {
    if (panel_slot()) panel_slot()->ensure();
  };
  p.close_panel = [] {
    if (panel_slot()) close_map_panel(*panel_slot(), false, tabbtn_clock_ms());
  };
  p.emit_button_state = [&shell] { emit_button_state(shell); };
  p.place = [&shell](const ButtonPlace& b) { place_button(shell, b.x, b.y, b.width, b.height); };
  p.show = [&shell] {
    apply_overlay_visibility(shell, button_label, true);
    if (shell.has_window(button_label)) shell.set_always_on_top(button_label, true);
    shell.emit_to(button_label, "tabbtn-vis", Json(true));
  };
  // Tells the button page at once; the window itself is hidden 75 ms later only if no newer
  // visibility generation has come in.
  p.hide_later = [&shell](std::uint64_t generation) {
    shell.emit_to(button_label, "tabbtn-vis", Json(false));
    hide_overlay_later(shell, std::string(button_label), generation);
  };
  p.button_visible = [&shell] { return shell.has_window(button_label) && shell.is_visible(button_label); };
  p.hide_now = [&shell] { shell.hide(button_label); };
  // The sleep comes before each turn, so even the first turn runs 40 ms after the loop starts.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    loop.turn(p);
    // Without the game there is nothing to look at: no turns until it runs.
    if (!game_presence().running() && loop.ready_to_rest(p)) game_presence().wait_until_running();
  }
}

}  // namespace live
