#pragma once
// The large map panel over the game: opened and closed by the button's
// click, closed by its page, by a click outside it, by the game coming back
// to the front and by the gate. The rules run against a small set of window
// operations, so tests can watch them without a desktop.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "common/json.hpp"
#include "live/services.hpp"

namespace live {

class PanelWindow {
 public:
  virtual ~PanelWindow() = default;
  virtual bool ensure() = 0;                   // builds the window when missing
  virtual double scale() = 0;                  // 1 when unknown
  virtual void place(const PanelRect& rect) = 0;  // physical pixels
  virtual void set_webview_visible(bool on) = 0;
  virtual void emit(const Json& payload) = 0;  // "mapajogo" to the panel
  virtual void show_and_focus() = 0;
  virtual void hide() = 0;
  virtual void raise_button() = 0;
  virtual void refocus_game() = 0;
  virtual void emit_button_state() = 0;
  virtual void log(std::string_view line) = 0;  // tag "tabbtn"
  // Runs `work` after `ms` milliseconds, off the caller's thread.
  virtual void after(unsigned ms, std::function<void()> work) = 0;
};

enum class PanelEvent { close_requested, focused, unfocused, other };

struct PanelInputs {
  bool displays_allowed = false;
  std::optional<GameRect> game;
  double button_width = 260;
  double margin = 16;
  std::uint64_t now_ms = 0;
};

// The click on the button.
void toggle_map_panel(PanelWindow& window, const PanelInputs& in);
// Exactly one caller closes an open panel; the window hides 110 ms later
// unless it was opened again meanwhile.
void close_map_panel(PanelWindow& window, bool refocus_game, std::uint64_t now_ms);
// Focus and close requests of the panel's window. Returns true when the
// close request must be refused.
bool on_panel_window_event(PanelWindow& window, PanelEvent event, std::uint64_t now_ms);

}  // namespace live
