#pragma once
// The desktop web-view shell as the rest of the program sees it: windows that
// show pages, named commands from pages, events to pages and program-side
// listeners, main-thread posting, opening addresses, exit and restart.
//
// Every method may be called from any thread unless it says otherwise; work
// that must touch GTK is posted to the main thread. Queries answer from state
// the shell keeps current on the main thread, so no caller ever waits for it.
// The GTK implementation lives beside this header; tests hand logic a fake.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/emitter.hpp"
#include "common/json.hpp"

namespace shell {

// How a window is built. Sizes and positions are logical pixels.
struct WindowOptions {
  std::string url;  // zorb://localhost/<page>
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;  // no position: the window manager decides
  bool center = false;
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;  // transparent window and web-view background
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;      // take the focus when first shown
  bool focusable = true;
  bool click_through = false;  // overlay: an override-redirect popup that ignores the pointer
  bool popup = false;          // override-redirect popup that takes clicks (map-screen button)
  // A managed window that lies over the overlays while it is shown, with the
  // popups above it (the map panel over the game, under its button).
  bool above_overlays = false;
};

struct Rect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct Monitor {
  std::string name;
  Rect bounds;  // physical pixels
  double scale_factor = 1.0;
  bool primary = false;  // the desktop's primary monitor
};

// The answer to a page's command: a JSON reply, or a rejection with a short text.
struct CommandResult {
  bool ok = true;
  Json value;
  std::string error;

  static CommandResult reply(Json v) { return {true, std::move(v), {}}; }
  static CommandResult reject(std::string text) { return {false, nullptr, std::move(text)}; }
};

struct Invocation {
  std::string command;  // the name the page invoked
  Json args;            // always an object (an absent argument object is {})
  std::string window;   // label of the calling window
};

// Call exactly once, from any thread.
using Respond = std::function<void(CommandResult)>;
using CommandHandler = std::function<void(const Invocation&, Respond)>;
using EventListener = std::function<void(const Json& payload)>;

// The answer to one request of a page scheme; the status is always 200.
struct SchemeAnswer {
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;
};

// The rejection text for a command name nobody handles.
inline std::string no_such_command(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

// Whether a live copy equal to the last payload of its event that the page
// was handed goes out again.
enum class Repeat { send, skip };

enum class WindowEvent { close_requested, focused, unfocused, moved, resized, minimized, restored, destroyed };
using WindowEventHandler = std::function<void(std::string_view label, WindowEvent event)>;

class Shell : public Emitter {
 public:
  // --- events ---
  // emit(event, payload) from Emitter: to every page of every window, and to
  // the program-side listeners of that name, on the calling thread.
  // emit_to: the same, but only window `label`'s page hears it (the
  // program-side listeners still do). Both refuse names outside [A-Za-z0-9:_-]+.
  virtual bool emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  // Window `label`'s page alone hears `event` with `payload_text`, JSON the
  // caller serialised once for several windows. No program-side listener
  // hears it: live copies are for pages only. With Repeat::skip the page is
  // not handed a payload equal to the last one of that event it was handed
  // since it began listening to it (it would show nothing new); a page that
  // does not listen to the event is handed nothing either way.
  virtual bool emit_text_to(std::string_view label, std::string_view event, const std::string& payload_text,
                            Repeat repeat) = 0;
  // Program-side listener for an event from any source (pages and the program
  // itself), called on the emitting thread; never removed.
  virtual void listen(std::string_view event, EventListener listener) = 0;

  // --- windows ---
  // False when the label exists or the window cannot be built. From another
  // thread the main thread builds it while the caller waits (hold no lock).
  virtual bool create_window(std::string_view label, const WindowOptions& options) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void close(std::string_view label) = 0;  // a close request, as the close button
  virtual void minimize(std::string_view label) = 0;
  virtual void unminimize(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual void set_position(std::string_view label, double x, double y) = 0;  // logical
  virtual void set_size(std::string_view label, double width, double height) = 0;  // logical
  virtual void set_always_on_top(std::string_view label, bool on) = 0;
  virtual void set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  virtual void set_webview_visible(std::string_view label, bool visible) = 0;
  // The colour the window and its web view show under the page (0..255 each).
  virtual void set_background_color(std::string_view /*label*/, std::uint8_t /*red*/, std::uint8_t /*green*/,
                                    std::uint8_t /*blue*/, std::uint8_t /*alpha*/) {}
  // Turns off the web view's developer tools, context menu, zoom and
  // navigation gestures.
  virtual void lock_down_webview(std::string_view label) = 0;
  // Clears every kind of website data (cookies, storage, caches) of the
  // window's web view and calls `done` once, on the main thread: true only
  // when the engine reported the clear complete; false for a missing window.
  virtual void clear_website_data(std::string_view label, std::function<void(bool cleared)> done) = 0;
  // Main thread, inside the window-event handler of a close_requested event:
  // the window stays open. Without it a close request destroys the window.
  virtual void prevent_close(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) const = 0;
  virtual bool is_minimized(std::string_view label) const = 0;
  virtual std::optional<Rect> outer_rect(std::string_view label) const = 0;  // physical pixels
  virtual double scale_factor(std::string_view label) const = 0;
  virtual std::optional<std::uint64_t> native_handle(std::string_view label) const = 0;  // X window id
  virtual std::vector<Monitor> monitors() const = 0;

  // --- process ---
  virtual void post(std::function<void()> work) = 0;  // on the main thread; at once when called there
  virtual bool open_uri(std::string_view uri) = 0;     // the desktop's default handler
  virtual void exit(int code) = 0;  // the loop ends, then the process with `code`
  virtual void restart() = 0;       // the same program and arguments again; does not return
  // The application's unique name on the session bus: let go of, so that
  // another start becomes the application instead of handing itself over to
  // this one, and taken back. From any thread; nothing without a bus.
  virtual void release_app_name() {}
  virtual void reclaim_app_name() {}
};

}  // namespace shell
