#pragma once
// The shell on GTK 3 and WebKitGTK: one GtkApplication (single instance as
// the program claims it, else over the session bus; single_instance.hpp), a
// registry of windows each holding one web view, the page schemes, the
// command bridge and the events.
//
// Build it with a ShellConfig, then call run() on the first thread; run()
// returns when the loop has ended (after exit(), or at once with 0 in a second
// start, which hands over to the first instance).

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builtins/tray.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"

namespace shell {

using SchemeHandler = std::function<SchemeAnswer(std::string_view request_path)>;
// Whether a built-in command ("module:command") may run for this window's page.
using BuiltinAccess = std::function<bool(std::string_view command, std::string_view window_label,
                                         bool local_page)>;

struct MainWindowSpec {
  std::string label;
  WindowOptions options;
  double min_width = 0, min_height = 0;
};

struct ShellConfig {
  std::string application_id;  // the single-instance name on the session bus
  std::string product_name, version, identifier;
  SchemeHandler serve_page;     // zorb://localhost/...
  SchemeHandler serve_builtin;  // zorbapp://localhost/... (the placeholder front end)
  BuiltinAccess builtin_access;
  CommandHandler command_handler;            // every command without a ":"
  WindowEventHandler window_event_handler;   // events of every window
  std::function<void()> on_second_instance;  // main thread
  // Asked once before the application registers on the bus: whether this
  // start is the instance, or handed over to another and ends with 0.
  // Without it the bus decides.
  std::function<InstanceRole()> claim_instance;
  std::function<void()> on_ready;            // once, when the loop runs and `main` exists
  std::optional<MainWindowSpec> main_window;
  std::optional<std::filesystem::path> data_dir;  // web-view storage; nothing: kept in memory
  std::optional<std::filesystem::path> default_icon;  // every window's icon; a bad file is ignored
  bool page_console = false;                      // page console messages to standard output
  // The folder of the pages and the program's files; nothing: the executable's.
  std::optional<std::filesystem::path> resource_dir;
  // Tray icons pages create; without it tray:new is refused.
  std::function<std::unique_ptr<builtins::TrayIcon>(builtins::TraySettings)> make_tray;
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellConfig config);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs the application; the exit code of an orderly end, or the error that
  // kept the shell from running.
  std::expected<int, std::string> run(const std::vector<std::string>& args);

  bool emit(std::string_view event, const Json& payload) override;
  bool emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  bool emit_text_to(std::string_view label, std::string_view event, const std::string& payload_text,
                    Repeat repeat) override;
  void listen(std::string_view event, EventListener listener) override;

  bool create_window(std::string_view label, const WindowOptions& options) override;
  bool has_window(std::string_view label) const override;
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  void close(std::string_view label) override;
  void minimize(std::string_view label) override;
  void unminimize(std::string_view label) override;
  void focus(std::string_view label) override;
  void set_position(std::string_view label, double x, double y) override;
  void set_size(std::string_view label, double width, double height) override;
  void set_always_on_top(std::string_view label, bool on) override;
  void set_ignore_cursor_events(std::string_view label, bool ignore) override;
  void set_webview_visible(std::string_view label, bool visible) override;
  void set_background_color(std::string_view label, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                            std::uint8_t alpha) override;
  void lock_down_webview(std::string_view label) override;
  void clear_website_data(std::string_view label, std::function<void(bool cleared)> done) override;
  void prevent_close(std::string_view label) override;
  bool is_visible(std::string_view label) const override;
  bool is_minimized(std::string_view label) const override;
  std::optional<Rect> outer_rect(std::string_view label) const override;
  double scale_factor(std::string_view label) const override;
  std::optional<std::uint64_t> native_handle(std::string_view label) const override;
  std::vector<Monitor> monitors() const override;

  void post(std::function<void()> work) override;
  bool open_uri(std::string_view uri) override;
  void exit(int code) override;
  void restart() override;
  void release_app_name() override;
  void reclaim_app_name() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
