/*
 * Shows the main window or, until GATE_PASSED holds, the gate window, and builds page addresses.
 * It also handles the main window's events, keeping MAIN_VISIBLE and MAIN_COVERED in step and
 * calling update_main_sending after each change. The hooks in services come from
 * set_window_services; each is tested before use, so an empty one is skipped or replaced by the
 * shell's own view. main_hidden_to_tray ties close_requested to on_tray_gone: a close that hid the
 * window sets it, and show_main_window or on_tray_gone clears it.
 */
#include "app/windows.hpp"

#include <glib.h>

#include <system_error>
#include <utility>

#include "core/flags.hpp"
#include "core/log.hpp"
#include "app/page_server.hpp"
#include "config/product.hpp"
#include "live/map_button/map_button_program.hpp"
#include "config/shell.hpp"

namespace {

WindowServices services;

// Whether the main window's close hid it to the tray, so only the tray's
// icon can bring it back. Main thread only.
bool main_hidden_to_tray = false;

void update_main_sending() {
  if (services.update_main_sending) services.update_main_sending();
}

constexpr std::string_view main_label = "main";
constexpr std::string_view gate_label = "abertura";

}  // namespace

void set_window_services(WindowServices s) { services = std::move(s); }

std::string page_url(std::string_view page) {
  // Falls back to builtin_origin when there is no resource folder, the folder lacks the main page,
  // or the joined address is not a valid URI.
  if (const auto folder = resource_dir()) {
    if (has_main_page(*folder)) {
      std::string url = std::string(config::page_origin).append(page);
      if (g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return url;
    }
  }
  return std::string(config::builtin_origin).append(page);
}

void show_main_window(shell::Shell& shell) {
  if (!GATE_PASSED) {
    show_abertura(shell);
    return;
  }
  // Without a main window nothing is shown and the flags stay as they are.
  if (!shell.has_window(main_label)) return;
  // Cleared first: a window shown again no longer waits on the tray, so a later loss of the tray
  // leaves it alone.
  main_hidden_to_tray = false;
  MAIN_VISIBLE = true;
  MAIN_COVERED = false;
  update_main_sending();
  // Unminimised before show and focus, so a window that a trayless close minimised comes back at
  // normal size.
  shell.unminimize(main_label);
  shell.show(main_label);
  shell.focus(main_label);
}

void show_abertura(shell::Shell& shell) {
  const bool game = services.game_running && services.game_running();
  // Focus is taken when the game is not running or the main window is already visible; for
  // example, with the game running and main hidden, focus is false and the gate appears without
  // taking the game's focus.
  const bool focus = !game || (shell.has_window(main_label) && shell.is_visible(main_label));
  open_abertura_window(shell, focus);
}

bool open_abertura_window(shell::Shell& shell, bool focus) {
  // Cleared on every call, whether the existing window is reused or a new one is built.
  ABERTURA_CLOSE_PENDING = false;
  if (shell.has_window(gate_label)) {
    shell.unminimize(gate_label);
    shell.show(gate_label);
    if (focus) shell.focus(gate_label);
    return true;
  }
  shell::WindowOptions options;
  options.url = page_url("abertura/index.html");
  options.title = config::product_name;
  options.width = 360;
  options.height = 440;
  options.center = true;
  options.resizable = false;
  options.decorations = false;
  options.shadow = false;
  options.transparent = true;
  options.focus = focus;
  // Stays on top only when it also takes the focus.
  options.always_on_top = focus;
  if (shell.create_window(gate_label, options)) return true;
  // Another thread may have built it between the look-up and the build.
  app_log("portao", shell.has_window(gate_label) ? "telinha nao abriu: a window labelled abertura already exists"
                                                 : "telinha nao abriu: the window could not be built");
  return false;
}

void on_main_window_event(shell::Shell& shell, std::string_view label, shell::WindowEvent event) {
  // The map panel window's events go to their own handler before the filter on the main label.
  if (label == "mapajogo") {
    live::on_map_panel_window_event(shell, event);
    return;
  }
  if (label != main_label) return;
  using enum shell::WindowEvent;
  switch (event) {
    case resized:
    case minimized:
    case restored: {
      const std::uint64_t handle = MAIN_HWND;
      // With no native handle (0) the event is dropped and the flags keep their values.
      if (handle == 0) return;
      std::optional<std::pair<bool, bool>> seen;
      if (services.hwnd_visibility) {
        seen = services.hwnd_visibility(handle);
      } else {
        seen = std::pair{shell.is_visible(main_label), shell.is_minimized(main_label)};
      }
      if (!seen) return;
      const auto [visible, minimised] = *seen;
      // Visible only when shown and not minimised; a minimised window leaves MAIN_COVERED as it
      // was.
      MAIN_VISIBLE = visible && !minimised;
      if (!minimised) MAIN_COVERED = false;
      update_main_sending();
      return;
    }
    case close_requested:
      // The close is always cancelled; the window is only hidden or minimised.
      shell.prevent_close(main_label);
      // Hidden without a tray icon to click, the window would be lost to the
      // player: it stays in the taskbar instead.
      if (!services.tray_host_present || services.tray_host_present()) {
        shell.hide(main_label);
        main_hidden_to_tray = true;
      } else {
        shell.minimize(main_label);
      }
      MAIN_VISIBLE = false;
      update_main_sending();
      return;
    case focused:
      MAIN_VISIBLE = true;
      MAIN_COVERED = false;
      update_main_sending();
      return;
    default:
      return;
  }
}

void on_tray_gone(shell::Shell& shell) {
  // exchange reads and clears the flag in one step, so a second call without a new hide to the
  // tray returns at once.
  if (!std::exchange(main_hidden_to_tray, false)) return;
  // Shown since by other means (a second start, the page): nothing to do.
  if (!shell.has_window(main_label) || shell.is_visible(main_label)) return;
  shell.minimize(main_label);  // before it is mapped: it maps minimised
  shell.show(main_label);
}
