#pragma once
// What clicks on the tray icon and its menu do. The actions are handed in so
// the dispatch can be driven without a desktop.

#include <functional>
#include <string_view>

#include "core/settings.hpp"

namespace tray {

struct TrayActions {
  std::function<void(int code)> exit_application;
  std::function<void()> show_main_window;  // the gate window while the gate is closed
  std::function<void(std::string_view display, bool on)> set_display_visible;
  std::function<void(bool on)> set_auto_game;
};

// A click on the menu entry `id`. Unknown ids and the title do nothing. The
// menu is rebuilt by the actions themselves, not here.
void handle_tray_menu(const SettingsStore& settings, const TrayActions& actions, std::string_view id);

enum class IconEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct IconEvent {
  IconEventKind kind = IconEventKind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

// A left release or a left double click opens the main window; the right
// button belongs to the menu and everything else is ignored.
void on_tray_icon_event(const TrayActions& actions, const IconEvent& event);

}  // namespace tray
