#include "app/setup/program_setup.hpp"

#include <chrono>
#include <thread>

#include "app/exits.hpp"
#include "app/gate_thread.hpp"
#include "gate/known_builds.hpp"
#include "app/hotkey.hpp"
#include "app/listeners.hpp"
#include "app/page_server.hpp"
#include "app/setup/diag_setup.hpp"
#include "app/setup/setup_hook.hpp"
#include "app/startup/auto_game.hpp"
#include "core/flags.hpp"
#include "core/themes.hpp"
#include "app/tray/tray.hpp"
#include "app/windows.hpp"
#include "config/product.hpp"
#include "live/game/game_focus.hpp"
#include "live/game/game_presence.hpp"
#include "live/game/game_watch_loops.hpp"
#include "live/game_files/temp_data_reader.hpp"
#include "live/heading/giro_calibration.hpp"
#include "live/heading/giro_threads.hpp"
#include "live/overlays/overlay_windows.hpp"
#include "live/overlays/overlays_follow_game.hpp"
#include "live/positions/network_source.hpp"
#include "live/positions/network_source_program.hpp"
#include "live/router.hpp"
#include "live/map_button/map_button_program.hpp"
#include "live/map_button/map_button_state.hpp"
#include "live/screen/map_screen_loop.hpp"
#include "live/screen/map_text_loop.hpp"
#include "live/screen/vivo_loop.hpp"
#include "platform/folders.hpp"

namespace {

tray::TrayActions tray_actions(shell::Shell& shell, AppState& state, live::Services& live) {
  SettingsStore& settings = *state.settings;
  return {
      [&shell](int code) { exit_application(shell, code); },
      [&shell] { show_main_window(shell); },
      [&live](std::string_view id, bool on) { live.set_display_visible(id, on); },
      [&shell, &settings](bool on) {
        set_auto_game(settings, shell, on, [&settings] { tray::refresh_tray_menu(settings); });
      },
  };
}

bool create_program_tray(shell::Shell& shell, AppState& state, live::Services& live) {
  tray::StatusNotifierOptions options;
  // The desktop lists tray items, and keeps their shown/hidden choice, by
  // this id: the program's own name, not the word it is kept under here.
  options.id = config::product_name;
  options.title = config::product_name;
  options.tooltip = config::product_name;
  if (auto icon = tray::load_icon_pixmap(executable_dir() / "icons" / "skarvel.png")) options.icon = std::move(*icon);
  options.on_menu_item = [&state, actions = tray_actions(shell, state, live)](std::string_view id) {
    tray::handle_tray_menu(*state.settings, actions, id);
  };
  options.on_icon_event = [actions = tray_actions(shell, state, live)](const tray::IconEvent& event) {
    tray::on_tray_icon_event(actions, event);
  };
  options.on_host_gone = [&shell] { on_tray_gone(shell); };
  return tray::create_tray_icon(*state.settings, tray::icon_id, std::move(options));
}

}  // namespace

void ProgramServices::default_gate_loop(shell::Shell& shell, AppState& state, live::Services& live) {
  portao_gate_loop(shell, state, live);
}

void setup_program(shell::Shell& shell, AppState& state, bool started_with_game, ProgramServices services) {
  live::Services& live = services.live;
  SetupDeps deps;

  // Overlays: their windows, their switches and their look.
  live::set_overlay_page_url([](std::string_view page) { return page_url(page); });
  deps.create_overlay_window = [&shell](std::string_view id, const Json& settings) {
    live::create_overlay_window(shell, id, settings);
  };
  deps.set_overlay_shown = [](std::string_view id, bool on) {
    if (const auto index = live::overlay_index(id)) OVERLAY_SHOWN[*index] = on;
  };
  deps.push_overlay_state = [&shell, &state](std::string_view id, const Json& vars, double opacity) {
    live::push_overlay_state(shell, id, vars, opacity, state.last_coord.copy(), state.last_dino.copy());
  };
  deps.apply_overlay_visibility = [&live](std::string_view id, bool want) { live.apply_overlay_visibility(id, want); };
  deps.theme_vars = [](std::string_view theme) { return theme_vars(theme); };

  // Main window: opaque #07090c under its page; its page draws live data only
  // while it is on screen.
  deps.set_main_background = [&shell] { shell.set_background_color("main", 7, 9, 12, 255); };
  deps.begin_main_sending = [&shell, &state] {
    SENDING_ACTIVE = true;
    live::update_main_sending(shell, state);
  };
  set_window_services({.update_main_sending = [&shell, &state] { live::update_main_sending(shell, state); },
                       .game_running = [&live] { return live.find_game_process().has_value(); },
                       .hwnd_visibility = nullptr,
                       .tray_host_present = [] { return tray::tray_host_present(); }});

  // Listeners.
  deps.reemit_last_state = [&shell, &state](std::string_view label) { live::reemit_last_state(shell, state, label); };
  deps.tabbtn_clock_ms = live::tabbtn_clock_ms;

  // Heading model: its file, its state and clock.
  deps.giro_file_path = giro_file_path;
  deps.reset_giro_state = live::reset_giro_state;
  deps.start_giro_clock = live::start_giro_clock;

  deps.create_tray_icon = [&shell, &state, &live] { return create_program_tray(shell, state, live); };
  deps.page_url = [](std::string_view page) { return page_url(page); };

  // Diagnostics: folder, recorder, consent and worker.
  fill_diag_setup(shell, state, deps);

  // Known game builds and the game version.
  deps.merge_known_builds = [](const KnownBuildPairs& pairs) { known_builds().merge(pairs); };
  deps.detect_and_log_game_version = [&state] { detect_and_log_game_version(state); };

  // At set-up the player has just started the program: its gate window
  // comes with the focus, game or not.
  deps.open_abertura_window = [&shell](bool focus) { return open_abertura_window(shell, focus); };
  deps.set_gate_started_with_game = [&gate = services.gate](bool on) {
    gate.edit_gate_state([on](gate::GateState& s) { s.started_with_game = on; });
  };

  ThreadEntries& t = deps.threads;
  live::program_turbo();  // the network source's clock starts with the program
  t.start_reading_helper = [&shell, &state] { live::start_program_network_source(shell, state, resource_dir()); };
  // Every fix the network source accepts goes to the heading's calibration
  // (nothing happens before the set-up has created the heading model).
  live::set_giro_fix_feed(giro_feed_fix);
  t.giro_raw_mouse_loop = live::giro_raw_mouse_loop_entry;
  t.giro_heading_loop = [&shell] { live::giro_heading_loop_entry(shell, [] { return live::game_in_foreground(); }); };
  // The file reader hands its values to the status-bar reader's models.
  t.status_read_loop = [&shell, &state, &live] {
    live::status_read_loop(shell, state, [&live] { return live.find_game_process().has_value(); },
                           live::screen_status_bar_link(), [] {
                             if (!live::game_presence().running()) live::game_presence().wait_until_running();
                           });
  };
  // Reading the screen: the map screen and the status bars.
  t.tab_screen_detect_loop = [&shell, &state] {
    live::tab_screen_detect_loop(shell, state, [] { return live::own_ui_grace(live::tabbtn_clock_ms()); });
  };
  t.vivo_read_loop = [&shell, &state] { live::vivo_read_loop(shell, state); };
  // The map screen: the button over its tab bar and the reading of its coordinates.
  t.tabbtn_place_loop = [&shell] { live::tabbtn_place_loop(shell, [] { return LAST_COORD_EVENT_MS.load(); }); };
  t.tabpos_ocr_loop = [] { live::tabpos_ocr_loop([] { return TAB_BAR_SEEN.load(); }); };
  // The game watch: each loop asks the desktop on its own X connection.
  t.main_window_watch_loop = [&shell, &state] {
    live::main_window_watch_loop(shell, state, *live::make_game_desktop(live::tabbtn_clock_ms));
  };
  t.game_focus_loop = [&shell, &state] {
    live::OverlaysFollowGame overlays(shell, state);
    live::game_focus_loop(shell, state, *live::make_game_desktop(live::tabbtn_clock_ms), overlays);
  };
  t.game_monitor_loop = [&shell, &state] {
    live::OverlaysFollowGame overlays(shell, state);
    live::game_monitor_loop(shell, state, *live::make_game_desktop(live::tabbtn_clock_ms), overlays);
  };
  t.map_rotation_hotkey_loop = [&shell, settings = state.settings] { map_rotation_hotkey_loop(shell, settings); };
  t.lock_down_webviews_later = [&shell] {
    lock_down_webviews_later([&shell](std::string_view label) { return shell.has_window(label); },
                             [&shell](std::string_view label) { shell.lock_down_webview(label); });
  };
  t.game_version_loop = [&shell, &state] { game_version_thread(shell, state); };
  if (services.gate_loop)
    t.portao_gate_loop = [&shell, &state, &live, loop = services.gate_loop] { loop(shell, state, live); };
  t.open_abertura_later = [&shell, open = deps.open_abertura_window] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    shell.post([open] { open(true); });
  };
  deps.start_thread = [](const SetupThread& row, std::function<void()> body) {
    return start_detached_thread(row.name, row.label, std::move(body));
  };

  setup_shell(shell, state, started_with_game, deps);
}
