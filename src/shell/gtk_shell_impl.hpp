#pragma once
// Inside of GtkShell, shared by its source files. GTK objects are touched on
// the main thread only; `state_lock` guards the snapshots that queries from
// other threads read.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "shell/builtins/builtins.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/keys_at_page.hpp"

namespace shell {

// Logical pixels as GTK takes them.
inline int logical_px(double v) { return static_cast<int>(std::lround(v)); }

// What queries from any thread may read of a window.
struct WindowSnapshot {
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  Rect outer;          // physical pixels
  int scale = 1;
  std::uint64_t xid = 0;
};

struct ShellWindow {
  ShellWindow() = default;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;
  ~ShellWindow() {
    if (background_css) g_object_unref(background_css);
    if (accel) g_object_unref(accel);
  }

  std::string label;
  WindowOptions options;
  GtkWidget* window = nullptr;
  GtkWidget* holder = nullptr;  // between the window and its box: lets a fixed size shrink (gtk_fitted_bin.hpp)
  GtkWidget* box = nullptr;       // holds the menu bar a page may set, above the view
  GtkWidget* menu_bar = nullptr;
  GtkAccelGroup* accel = nullptr;  // the menu bar's accelerators
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::set<std::string, std::less<>> listened;  // event names the page listens to
  // The last live copy of each event handed to the page, since it began
  // listening to that event.
  std::map<std::string, std::string, std::less<>> last_copy;
  GtkCssProvider* background_css = nullptr;  // one per window, reloaded on each change
  std::optional<GdkRGBA> background;        // what the web view shows under the page
  bool view_hidden = false;
  bool page_gone = false;  // its web process ended; the view waits to be replaced
  bool ignore_cursor = false;
  bool locked_down = false;
  bool in_close_request = false;
  bool close_prevented = false;
  int last_x = 0, last_y = 0, last_width = 0, last_height = 0;
  // A popup being dragged by the shell itself (no window manager moves
  // override-redirect windows): the pointer and the window where it began.
  bool dragging = false;
  int drag_pointer_x = 0, drag_pointer_y = 0, drag_window_x = 0, drag_window_y = 0;
  // Where button 1 last went down on the view, in root coordinates.
  bool has_press = false;
  int press_root_x = 0, press_root_y = 0;
  KeysAtPage keys_at_page;  // keydowns its view handed to the page
};

// The monitors as GDK lists them, then the output-less ones XRandR adds; main thread only.
std::vector<Monitor> read_monitors();

// The built-in page commands' way to the desktop; main thread only.
class GtkBuiltinHost final : public builtins::Host {
 public:
  explicit GtkBuiltinHost(GtkShell::Impl& impl);

  void page_listens(std::string_view window, std::string_view event, bool on) override;
  void emit(std::optional<std::string_view> target, std::string_view event, const Json& payload) override;

  std::vector<std::string> window_labels() override;
  std::optional<builtins::WindowFacts> window_facts(std::string_view label) override;
  void window_action(std::string_view label, builtins::WindowAction action) override;
  std::vector<builtins::MonitorFacts> monitors() override;
  builtins::Point cursor_position() override;

  std::optional<builtins::ViewFacts> view_facts(std::string_view label) override;
  void toggle_devtools(std::string_view label) override;

  builtins::FolderFacts folders() override;

  std::optional<builtins::ImageData> decode_image(std::span<const std::uint8_t> bytes) override;
  std::optional<builtins::ImageData> load_image(const std::string& path) override;

  void popup_menu(std::string_view window, const builtins::MenuView& menu, std::optional<builtins::Point> at,
                  builtins::ItemActivated on_item) override;
  void set_menu_bar(std::string_view window, const builtins::MenuView* menu, builtins::ItemActivated on_item) override;

  std::unique_ptr<builtins::TrayIcon> new_tray(builtins::TraySettings settings) override;

 private:
  GtkShell::Impl& impl_;
};

struct GtkShell::Impl {
  explicit Impl(GtkShell& owner_, ShellConfig config_)
      : owner(owner_),
        config(std::move(config_)),
        builtin_host(*this),
        builtins(builtin_host, {config.product_name, config.version, config.identifier},
                 [this](std::string_view command, std::string_view label, bool local) {
                   return config.builtin_access && config.builtin_access(command, label, local);
                 }) {}

  GtkShell& owner;
  ShellConfig config;
  GtkBuiltinHost builtin_host;
  builtins::Builtins builtins;  // main thread only
  std::string invoke_key;
  std::vector<std::string> process_args;
  std::string executable;

  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  // Every view is related to the first one, so all share one web process; a
  // reference keeps it usable as the anchor after its window is gone.
  WebKitWebView* root_view = nullptr;
  bool started = false;
  std::thread::id main_thread;
  std::atomic<bool> loop_running{false};
  std::atomic<int> exit_code{0};
  guint raise_timer = 0;
  guint recovery_timer = 0;

  // Main thread only.
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;

  mutable std::mutex state_lock;
  std::unordered_map<std::string, WindowSnapshot> snapshots;

  std::mutex listener_lock;
  std::multimap<std::string, std::shared_ptr<EventListener>, std::less<>> listeners;

  ShellWindow* find(std::string_view label) const;
  ShellWindow* find_by_view(WebKitWebView* view) const;
  WindowSnapshot snapshot(std::string_view label) const;
  void update_snapshot(ShellWindow& w);
  void forget_snapshot(std::string_view label);

  // windows (gtk_window.cpp)
  bool build_window(std::string_view label, const WindowOptions& options, double min_w, double min_h);
  void window_event(ShellWindow& w, WindowEvent event);
  // Restacks the popups kept on top where they are not as they should lie:
  // above every other window, the overlays under a shown cover.
  void keep_popups_on_top();
  void start_raising_popups();  // the popups kept on top are checked every second
  // Keydowns a page left unhandled and that come back after their window
  // was hidden go to the view still, which expects them.
  void return_dropped_keys();
  void apply_input_shape(ShellWindow& w);
  // Moves a popup with the pointer while its first button stays down.
  void begin_popup_drag(ShellWindow& w);
  void lock_down(ShellWindow& w);
  // A new web view in the window, with the window's view state applied; the
  // caller loads its page.
  void attach_view(ShellWindow& w);

  // web (gtk_web.cpp)
  void init_web_context();
  WebKitWebView* new_view(ShellWindow& w);
  // To every listening page (empty target) or to one window's page; a
  // repeat policy makes it a live copy, remembered per page and event.
  void deliver(std::string_view target, const std::string& event, const std::string& payload_text,
               std::optional<Repeat> live_copy = std::nullopt);
  // The page began listening to `event`, or (empty) a new document began:
  // it holds no live copy of it yet.
  static void page_listens_anew(ShellWindow& w, std::string_view event = {});
  void on_message(ShellWindow& w, JSCValue* message, WebKitScriptMessageReply* reply);

  // recovery (gtk_recovery.cpp)
  void web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason);
  void recover_pages();

  // process (gtk_shell.cpp)
  void on_activate();
  void run_on_main(std::function<void()> work);
  [[noreturn]] void restart_now();
};

}  // namespace shell
