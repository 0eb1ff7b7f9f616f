#include "app/setup/setup_hook.hpp"

#include <system_error>

#include "core/flags.hpp"
#include "app/listeners.hpp"
#include "common/text.hpp"

namespace {

constexpr std::string_view main_label = "main";
constexpr std::string_view tabbtn_label = "tabbtn";

template <typename F, typename... Args>
void call(const F& f, Args&&... args) {
  if (f) f(std::forward<Args>(args)...);
}

void start(SetupDeps& deps, int number) {
  const SetupThread& row = setup_threads[static_cast<std::size_t>(number - 1)];
  const auto& body = deps.threads.*row.entry;
  if (!body || !deps.start_thread) return;  // a set-up run without this thread (tests)
  deps.start_thread(row, body);
}

void take_over_main_window(shell::Shell& shell, SetupDeps& deps) {
  if (!shell.has_window(main_label)) return;
  call(deps.set_main_background);
  if (const auto handle = shell.native_handle(main_label)) MAIN_HWND = *handle;
  // A null handle reads as neither visible nor minimised.
  const std::uint64_t handle = MAIN_HWND;
  auto [visible, minimised] = std::pair{false, false};
  if (handle != 0) {
    if (deps.hwnd_visibility) std::tie(visible, minimised) = deps.hwnd_visibility(handle);
    else std::tie(visible, minimised) = std::pair{shell.is_visible(main_label), shell.is_minimized(main_label)};
  }
  MAIN_VISIBLE = visible && !minimised;
  // Sending is set on first, so a hidden main window turns it off at once.
  call(deps.begin_main_sending);
}

void show_all_overlays(const Json& settings, SetupDeps& deps) {
  for (const auto id : display_ids) {
    const Json vars = deps.theme_vars ? deps.theme_vars(showall_theme(settings, id)) : Json::object();
    call(deps.push_overlay_state, id, vars, showall_opacity(settings, id));
    call(deps.apply_overlay_visibility, id, true);
  }
}

shell::WindowOptions tabbtn_options(SetupDeps& deps) {
  shell::WindowOptions options;
  const std::string page = "overlay/tabbtn.html";
  options.url = deps.page_url ? deps.page_url(page) : "zorb://localhost/" + page;
  options.title = "tabbtn";
  options.width = 260;
  options.height = 66;
  options.x = -32000;
  options.y = -32000;
  options.visible = false;
  options.resizable = false;
  options.decorations = false;
  options.shadow = false;
  options.transparent = true;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.focus = false;
  options.focusable = false;
  options.popup = true;
  return options;
}

bool diagnostics(const SettingsStore& settings, SetupDeps& deps) {
  const auto folder = settings.path().parent_path() / "diag";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  if (!deps.register_diag_dir || !deps.register_diag_dir(folder)) return false;
  call(deps.enable_diag_from_consent);
  return true;
}

}  // namespace

void setup_shell(shell::Shell& shell, AppState& state, bool started_with_game, SetupDeps& deps) {
  SettingsStore& settings = *state.settings;

  // 1-2. Overlay windows, then each overlay's switch from a fresh copy.
  const Json for_windows = settings_snapshot(settings);
  for (const auto id : display_ids) call(deps.create_overlay_window, id, for_windows);
  const Json for_flags = settings_snapshot(settings);
  for (const auto id : display_ids) call(deps.set_overlay_shown, id, overlay_switched_on(for_flags, id));

  // 3. Main window: handle, visibility, sending, all before thread 1 reads them.
  take_over_main_window(shell, deps);

  // 4. The panel listener exists before any thread can open the panel.
  shell.listen("mapajogo", [reemit = deps.reemit_last_state](const Json& payload) {
    on_mapajogo_event(json_text(payload), reemit);
  });
  start(deps, 1);
  start(deps, 2);

  // 7-8. The heading model is reset with its calibration before threads 3 and 4.
  const auto giro_path = deps.giro_file_path ? deps.giro_file_path() : std::nullopt;
  call(deps.reset_giro_state, load_giro_calibration(giro_path));
  call(deps.start_giro_clock);
  start(deps, 3);
  start(deps, 4);
  start(deps, 5);

  // 12. ZOR_SHOWALL: themes and opacities pushed; the closed gate keeps the
  // overlays hidden, and neither the switches nor the settings change.
  if (const auto showall = deps.env("ZOR_SHOWALL"); showall && utf8_sanitize(*showall) == *showall)
    show_all_overlays(settings_snapshot(settings), deps);

  // 13. Tray icon; without one the program goes on.
  call(deps.create_tray_icon);
  start(deps, 6);
  start(deps, 7);

  // 16-18. Map-screen button window, its clock, and the coordinate listener,
  // all before thread 8 places the button.
  if (!shell.has_window(tabbtn_label)) shell.create_window(tabbtn_label, tabbtn_options(deps));
  if (deps.tabbtn_clock_ms) deps.tabbtn_clock_ms();
  shell.listen("coord-update", [clock = deps.tabbtn_clock_ms](const Json&) {
    on_coord_update_event(clock ? clock() : 0);
  });
  start(deps, 8);
  shell.listen("tab-jogo", [](const Json& payload) { on_tab_jogo_event(json_text(payload)); });
  for (int number = 9; number <= 13; ++number) start(deps, number);

  // 26-27. Diagnostics folder and flag before the diagnostics worker.
  if (diagnostics(settings, deps)) start(deps, 14);

  // 28-30. Known builds before the version and gate threads.
  if (const auto pairs = known_builds_from_settings(settings_get_path(settings, {"jogoBuilds"})))
    call(deps.merge_known_builds, *pairs);
  call(deps.detect_and_log_game_version);
  start(deps, 15);

  // 31-32. Gate window, tried once more a second later when it could not be built.
  if (!started_with_game && deps.open_abertura_window && !deps.open_abertura_window(true)) start(deps, 16);

  // 33-34. The gate's state exists, with its flag, before the gate thread.
  call(deps.set_gate_started_with_game, started_with_game);
  start(deps, 17);
}
