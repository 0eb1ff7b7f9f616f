/*
 * Each FakeWindow lives in the windows map under its label. The window calls record an op line
 * first and then change the stored window only if it exists, so a call on a missing label is still
 * recorded but has no effect. emit and emit_to store the event and then call every listener
 * registered for that name at once, on the same thread. emit_text_to only stores its event.
 * request_close and prevent_close work together through the label being closed to model a close
 * that a handler vetoes.
 */
#pragma once
// An in-memory Shell for unit tests: records emitted events, window
// operations and ends; runs posted work at once on the calling thread.
//
//   fakes::FakeShell shell;
//   shell.add_window("main", {.visible = false});
//   show_main_window(shell);
//   EXPECT_EQ(shell.ops, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace fakes {

// State that a test can set up through add_window or read back after calls. visible is copied from
// the options by create_window, while outer stays all zero and handle stays 0 until a test,
// set_position or set_size changes them.
struct FakeWindow {
  shell::WindowOptions options;
  bool visible = false;
  bool minimized = false;
  bool ignore_cursor = false;
  bool webview_visible = true;
  bool locked_down = false;
  shell::Rect outer{};
  double scale = 1.0;
  std::uint64_t handle = 0;
};

struct EmittedEvent {
  std::string target;  // empty: to every window
  std::string event;
  Json payload;
  shell::Repeat repeat = shell::Repeat::send;  // live copies: whether a repeat would go out
};

class FakeShell : public shell::Shell {
 public:
  // Recorded, in call order.
  std::vector<EmittedEvent> emitted;
  std::vector<std::string> ops;  // "<operation> <label>", e.g. "show abertura"
  std::vector<int> exits;
  int restarts = 0;
  int posts = 0;  // work handed to the main thread
  std::vector<std::string> opened_uris;

  // std::less<> lets find and contains take a string_view label without building a std::string.
  std::map<std::string, FakeWindow, std::less<>> windows;
  bool fail_create = false;    // create_window answers false
  bool open_uri_result = true;
  // What monitors() answers: by default one 1920x1080 screen at scale 1.
  std::vector<shell::Monitor> monitor_list{{"screen", {0, 0, 1920, 1080}, 1.0}};
  // Whether the last close_requested handled through request_close was prevented.
  bool close_prevented = false;

  // Adds a window without recording an operation.
  FakeWindow& add_window(std::string label, FakeWindow window = {}) {
    // Assigning through operator[] replaces any window already under that label. The returned
    // reference points into the map, so it stays valid until that entry is erased.
    return windows[std::move(label)] = std::move(window);
  }
  // Delivers a window event to `handler` as the real shell would for a close
  // request, destroying the window unless the handler prevented it.
  void request_close(std::string_view label, const shell::WindowEventHandler& handler) {
    // Remembered so that a prevent_close for this same label, called from inside the handler,
    // marks the close as prevented. It is cleared afterwards, so a later prevent_close leaves
    // close_prevented alone.
    in_close_ = std::string(label);
    close_prevented = false;
    handler(label, shell::WindowEvent::close_requested);
    in_close_.clear();
    // Erased directly, without the close op that close() records.
    if (!close_prevented) windows.erase(std::string(label));
  }

  bool emit(std::string_view event, const Json& payload) override {
    std::lock_guard guard(lock_);
    emitted.push_back({"", std::string(event), payload});
    // Listeners run on this thread while the lock is held. The lock is recursive, so a listener
    // that emits again on the same thread does not deadlock.
    notify(event, payload);
    return true;
  }
  bool emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    std::lock_guard guard(lock_);
    emitted.push_back({std::string(label), std::string(event), payload});
    notify(event, payload);
    return true;
  }
  bool emit_text_to(std::string_view label, std::string_view event, const std::string& payload_text,
                    shell::Repeat repeat) override {
    std::lock_guard guard(lock_);
    // Stored with the parsed payload and its repeat choice, but unlike emit and emit_to it
    // notifies no listener.
    emitted.push_back({std::string(label), std::string(event), Json::parse(payload_text), repeat});
    return true;
  }
  void listen(std::string_view event, shell::EventListener listener) override {
    listeners_.emplace(std::string(event), std::move(listener));
  }

  bool create_window(std::string_view label, const shell::WindowOptions& options) override {
    record("create", label);
    // The create op is recorded even when creation fails, whether because of fail_create or
    // because the label is already in use.
    if (fail_create || windows.contains(label)) return false;
    FakeWindow w;
    w.options = options;
    w.visible = options.visible;
    windows.emplace(std::string(label), std::move(w));
    return true;
  }
  bool has_window(std::string_view label) const override { return windows.contains(label); }
  void show(std::string_view label) override { set(label, "show", [](FakeWindow& w) { w.visible = true; }); }
  void hide(std::string_view label) override { set(label, "hide", [](FakeWindow& w) { w.visible = false; }); }
  void close(std::string_view label) override {
    record("close", label);
    windows.erase(std::string(label));
  }
  void minimize(std::string_view label) override {
    set(label, "minimize", [](FakeWindow& w) { w.minimized = true; });
  }
  void unminimize(std::string_view label) override {
    set(label, "unminimize", [](FakeWindow& w) { w.minimized = false; });
  }
  void focus(std::string_view label) override { set(label, "focus", [](FakeWindow&) {}); }
  void set_position(std::string_view label, double x, double y) override {
    set(label, "set_position", [x, y](FakeWindow& w) {
      // The cast truncates toward zero, so 10.7 becomes 10.
      w.outer.x = static_cast<std::int32_t>(x);
      w.outer.y = static_cast<std::int32_t>(y);
    });
  }
  void set_size(std::string_view label, double width, double height) override {
    set(label, "set_size", [width, height](FakeWindow& w) {
      w.outer.width = static_cast<std::uint32_t>(width);
      w.outer.height = static_cast<std::uint32_t>(height);
    });
  }
  void set_always_on_top(std::string_view label, bool on) override {
    set(label, "set_always_on_top", [on](FakeWindow& w) { w.options.always_on_top = on; });
  }
  void set_ignore_cursor_events(std::string_view label, bool ignore) override {
    set(label, "set_ignore_cursor_events", [ignore](FakeWindow& w) { w.ignore_cursor = ignore; });
  }
  void set_webview_visible(std::string_view label, bool visible) override {
    set(label, "set_webview_visible", [visible](FakeWindow& w) { w.webview_visible = visible; });
  }
  void lock_down_webview(std::string_view label) override {
    set(label, "lock_down_webview", [](FakeWindow& w) { w.locked_down = true; });
  }
  bool clear_result = true;  // what clear_website_data reports for an existing window
  void clear_website_data(std::string_view label, std::function<void(bool cleared)> done) override {
    record("clear_website_data", label);
    // done is called at once on this thread. It gets true only when clear_result is set and the
    // window exists.
    done(clear_result && windows.contains(label));
  }
  void prevent_close(std::string_view label) override {
    record("prevent_close", label);
    if (in_close_ == label) close_prevented = true;
  }
  bool is_visible(std::string_view label) const override {
    auto it = windows.find(label);
    return it != windows.end() && it->second.visible;
  }
  bool is_minimized(std::string_view label) const override {
    auto it = windows.find(label);
    return it != windows.end() && it->second.minimized;
  }
  std::optional<shell::Rect> outer_rect(std::string_view label) const override {
    auto it = windows.find(label);
    if (it == windows.end()) return std::nullopt;
    return it->second.outer;
  }
  double scale_factor(std::string_view label) const override {
    auto it = windows.find(label);
    return it == windows.end() ? 1.0 : it->second.scale;
  }
  std::optional<std::uint64_t> native_handle(std::string_view label) const override {
    auto it = windows.find(label);
    // A window whose handle was left at 0 reports no handle at all.
    if (it == windows.end() || it->second.handle == 0) return std::nullopt;
    return it->second.handle;
  }
  std::vector<shell::Monitor> monitors() const override { return monitor_list; }

  void post(std::function<void()> work) override {
    ++posts;
    // Run inline, so a test sees the effects of the work as soon as post returns.
    work();
  }
  bool open_uri(std::string_view uri) override {
    opened_uris.emplace_back(uri);
    return open_uri_result;
  }
  void exit(int code) override { exits.push_back(code); }
  void restart() override { ++restarts; }

 private:
  template <typename F>
  void set(std::string_view label, const char* op, F change) {
    record(op, label);
    // The op is recorded before the lookup, so calls on an unknown label still show up in ops.
    if (auto it = windows.find(label); it != windows.end()) change(it->second);
  }
  void record(const char* op, std::string_view label) { ops.push_back(std::string(op) + " " + std::string(label)); }
  void notify(std::string_view event, const Json& payload) {
    auto [from, to] = listeners_.equal_range(std::string(event));
    for (auto it = from; it != to; ++it) it->second(payload);
  }

  std::recursive_mutex lock_;
  std::multimap<std::string, shell::EventListener> listeners_;
  std::string in_close_;
};

}  // namespace fakes
