/*
 * Turns clicks on the tray menu and on the icon into calls on the handed-in TrayActions. The
 * current settings are read only to decide which way a toggle goes. Each action is called only
 * when its function is set, so a partly filled TrayActions just drops those clicks.
 */
#include "app/tray/tray_actions.hpp"

#include <string>

namespace tray {
namespace {

void set_display(const TrayActions& actions, std::string_view display, bool on) {
  if (actions.set_display_visible) actions.set_display_visible(display, on);
}

}  // namespace

void handle_tray_menu(const SettingsStore& settings, const TrayActions& actions, std::string_view id) {
  if (id == "sair") {
    if (actions.exit_application) actions.exit_application(0);
  } else if (id == "abrir") {
    if (actions.show_main_window) actions.show_main_window();
  } else if (id == "d_minimap" || id == "d_coords" || id == "d_stats") {
    // The click inverts the mark, and the mark is "shown" for anything but false.
    const std::string display(id.substr(2));
    const Json current = settings_get_path(settings, {"displays", display});
    // Exactly false sends true; true, a missing key or a non-boolean value sends false, hiding a
    // display that counted as shown.
    set_display(actions, display, current.is_boolean() && !current.get<bool>());
  } else if (id == "com_jogo") {
    const Json current = settings_get_path(settings, {"autoGame"});
    // A missing or non-boolean autoGame counts as off, so the click turns it on.
    const bool on = current.is_boolean() ? !current.get<bool>() : true;
    if (actions.set_auto_game) actions.set_auto_game(on);
  } else if (id == "so_minimapa" || id == "mostrar_tudo") {
    // Both presets keep the minimap on; "mostrar_tudo" turns coords and stats on, and
    // "so_minimapa" turns them off.
    const bool all = id == "mostrar_tudo";
    set_display(actions, "minimap", true);
    set_display(actions, "coords", all);
    set_display(actions, "stats", all);
  }
}

void on_tray_icon_event(const TrayActions& actions, const IconEvent& event) {
  if (event.button != MouseButton::left) return;
  // A press (down) is ignored, so a single click opens the window once, on its release.
  const bool release = event.kind == IconEventKind::click && event.state == ButtonState::up;
  if ((release || event.kind == IconEventKind::double_click) && actions.show_main_window)
    actions.show_main_window();
}

}  // namespace tray
