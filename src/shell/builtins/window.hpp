#pragma once
// The window module: queries of the calling window, the monitors and the
// pointer, and the title-bar operations of a frameless window. Nothing here
// moves, sizes, re-styles or creates a window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace shell::builtins {

struct Context;

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Extent {
  int width = 0, height = 0;
  bool operator==(const Extent&) const = default;
};

// What a window is, in physical pixels.
struct WindowFacts {
  std::string title;
  bool fullscreen = false, minimized = false, maximized = false, focused = false, decorated = true,
       resizable = true, minimizable = true, closable = true, visible = false, enabled = true,
       always_on_top = false;
  bool dark = false;  // the desktop theme the window is drawn with
  double scale = 1.0;
  Point inner_position, outer_position;
  Extent inner_size, outer_size;
};

struct MonitorFacts {
  std::string name;
  Point position;  // physical pixels
  Extent size;
  double scale = 1.0;
  bool primary = false;
};

enum class WindowAction { close, hide, show, minimize, set_focus, start_dragging, toggle_maximize };

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::optional<WindowFacts> window_facts(std::string_view label) = 0;
  virtual void window_action(std::string_view label, WindowAction action) = 0;
  virtual std::vector<MonitorFacts> monitors() = 0;
  virtual Point cursor_position() = 0;  // physical pixels
};

// The monitor a rectangle overlaps most (the first on a tie), if any.
std::optional<std::size_t> monitor_of(const std::vector<MonitorFacts>& monitors, Point position, Extent size);
// The monitor holding a point, if any.
std::optional<std::size_t> monitor_at(const std::vector<MonitorFacts>& monitors, Point point);

CommandResult call_window(Context& ctx, std::string_view name, const Json& args);

}  // namespace shell::builtins
