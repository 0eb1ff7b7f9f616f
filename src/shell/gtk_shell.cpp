// The application, the loop, posting, events and the process ends.

#include <gdk/gdkx.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/gtk_shell_impl.hpp"
#include "shell/page_rules.hpp"

namespace shell {

namespace {

// Boxes a posted closure so it can travel through GLib's single gpointer: run_posted calls it, and
// free_posted deletes the box when the source is destroyed.
struct Posted {
  std::function<void()> work;
};

// Returning G_SOURCE_REMOVE makes each posted closure run once, after which GLib calls the destroy
// notify.
gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  posted->work();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

// Resolves the running binary through the /proc/self/exe link. On any error it returns an empty
// string, and restart_now then skips execv and exits with 0.
std::string own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

}  // namespace

// The transparent comparator lets a string_view search the table without building a std::string.
// The result is a non-owning pointer, valid while the window stays in the main-thread-only table,
// or nullptr for an unknown label.
ShellWindow* GtkShell::Impl::find(std::string_view label) const {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

// Linear scan over all windows. It returns nullptr when no window holds the view, for example a
// view recovery has already taken out of its window.
ShellWindow* GtkShell::Impl::find_by_view(WebKitWebView* view) const {
  for (const auto& [label, w] : windows) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

// Copies the snapshot under state_lock, so a reader on another thread gets a whole value. An
// unknown label yields the defaults: hidden, scale 1, xid 0.
WindowSnapshot GtkShell::Impl::snapshot(std::string_view label) const {
  std::lock_guard guard(state_lock);
  auto it = snapshots.find(std::string(label));
  return it == snapshots.end() ? WindowSnapshot{} : it->second;
}

// Erasing an absent label does nothing.
void GtkShell::Impl::forget_snapshot(std::string_view label) {
  std::lock_guard guard(state_lock);
  snapshots.erase(std::string(label));
}

// Hands the work to the default main context; the boxed closure is freed through free_posted once
// GLib is done with it.
void GtkShell::Impl::run_on_main(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(work)},
                             free_posted);
}

// The invoke key is made once and baked into every page's bridge script. restart() later treats
// the constructing thread as the main one, so it compares callers against this id.
GtkShell::GtkShell(ShellConfig config) : impl_(std::make_unique<Impl>(*this, std::move(config))) {
  impl_->invoke_key = make_invoke_key();
  impl_->main_thread = std::this_thread::get_id();
}

GtkShell::~GtkShell() = default;

// Only the first activation builds the shell; any later activate, such as one forwarded from
// another start, only calls on_second_instance. init_web_context runs before build_window because
// new_view makes the first view against `context`.
void GtkShell::Impl::on_activate() {
  if (started) {
    if (config.on_second_instance) config.on_second_instance();
    return;
  }
  started = true;
  // The hold keeps the application running while no window is open.
  g_application_hold(G_APPLICATION(app));
  if (config.default_icon) {
    // A missing or unreadable icon leaves the windows without one.
    gtk_window_set_default_icon_from_file(config.default_icon->c_str(), nullptr);
  }
  init_web_context();
  return_dropped_keys();
  if (config.main_window) {
    const auto& main_window = *config.main_window;
    build_window(main_window.label, main_window.options, main_window.min_width, main_window.min_height);
  }
  // Set before on_ready is posted. exit() and restart() read it to choose between going through
  // the loop and ending the process directly.
  loop_running = true;
  if (config.on_ready) {
    // After activation returns, so the hook runs from the loop itself.
    run_on_main([this] { config.on_ready(); });
  }
}

// claim_instance runs first, and a handed_over start returns 0 before any GTK object exists.
// Otherwise the app registers on the session bus, and keep_bus_registration decides whether that
// registration stays; if not, the app is recreated non-unique. Only the primary tears down timers
// and windows after the loop ends.
std::expected<int, std::string> GtkShell::run(const std::vector<std::string>& args) {
  impl_->process_args = args;
  impl_->executable = own_executable();
  // Forces X11, since snapshots and native handles hold X window ids.
  gdk_set_allowed_backends("x11");

  auto make_app = [&](GApplicationFlags flags) {
    impl_->app = gtk_application_new(impl_->config.application_id.c_str(), flags);
    g_signal_connect_swapped(impl_->app, "activate", G_CALLBACK(+[](Impl* self) { self->on_activate(); }),
                             impl_.get());
  };
  // Without claim_instance the role is unknown, and the bus outcome alone decides.
  const InstanceRole role = impl_->config.claim_instance ? impl_->config.claim_instance() : InstanceRole::unknown;
  if (role == InstanceRole::handed_over) return 0;
  make_app(G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  const bool registered = g_application_register(G_APPLICATION(impl_->app), nullptr, &error);
  // Remote means another process owns the name, so activation is forwarded there and `started`
  // stays false in this one.
  const bool owned_elsewhere = registered && g_application_get_is_remote(G_APPLICATION(impl_->app));
  if (!registered) {
    std::fprintf(stderr, "skarvel: single instance unavailable: %s\n", error ? error->message : "?");
  } else if (owned_elsewhere && role == InstanceRole::primary) {
    std::fprintf(stderr, "skarvel: the application's name on the bus belongs to another process; this one is the instance\n");
  }
  g_clear_error(&error);
  if (!keep_bus_registration(role, registered, owned_elsewhere)) {
    g_object_unref(impl_->app);
    make_app(G_APPLICATION_NON_UNIQUE);
  }
  // The arguments are the program's own; the application sees only its name.
  char* argv0 = const_cast<char*>(args.empty() ? "skarvel" : args.front().c_str());
  char* argv[] = {argv0, nullptr};
  // argc is 1, so GApplication never parses the program's own options.
  const int status = g_application_run(G_APPLICATION(impl_->app), 1, argv);
  // `started` is set only by on_activate in this process, so it marks the primary. A remote start
  // leaves it false.
  const bool was_primary = impl_->started;
  impl_->loop_running = false;
  if (was_primary) {
    // Pending timeouts capture `this`; they are removed before the windows go.
    if (impl_->raise_timer) g_source_remove(impl_->raise_timer);
    if (impl_->recovery_timer) g_source_remove(impl_->recovery_timer);
    // Each destroy takes its window out of the table, so walk a copy.
    std::vector<GtkWidget*> widgets;
    for (auto& [label, w] : impl_->windows) widgets.push_back(w->window);
    for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  }
  g_object_unref(impl_->app);
  impl_->app = nullptr;
  // The loop status and exit_code only matter to the primary.
  if (!was_primary) return 0;  // a second start handed over (or could not): exit 0 either way
  if (status != 0) return std::unexpected("the application loop ended with status " + std::to_string(status));
  // exit() stored this code before asking the loop to quit; it is 0 if exit() was never called.
  return impl_->exit_code.load();
}

// --- events ---

bool GtkShell::emit(std::string_view event, const Json& payload) {
  // Listeners are copied under the lock and called outside it, so a listener may call listen()
  // without deadlocking on the non-recursive mutex. C++ listeners run on the calling thread, while
  // page delivery is posted to the main thread.
  if (!valid_event_name(event)) return false;
  std::vector<std::shared_ptr<EventListener>> hear;
  {
    std::lock_guard guard(impl_->listener_lock);
    auto [from, to] = impl_->listeners.equal_range(event);
    for (auto it = from; it != to; ++it) hear.push_back(it->second);
  }
  for (const auto& listener : hear) (*listener)(payload);
  impl_->deliver({}, std::string(event), json_text(payload));
  return true;
}

// In-process listeners hear the event whatever the label; only page delivery is limited to that
// window. An empty label is refused.
bool GtkShell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (!valid_event_name(event) || label.empty()) return false;
  std::vector<std::shared_ptr<EventListener>> hear;
  {
    std::lock_guard guard(impl_->listener_lock);
    auto [from, to] = impl_->listeners.equal_range(event);
    for (auto it = from; it != to; ++it) hear.push_back(it->second);
  }
  for (const auto& listener : hear) (*listener)(payload);
  impl_->deliver(label, std::string(event), json_text(payload));
  return true;
}

// Skips in-process listeners and JSON serialization. The text goes out as is, as a live copy under
// the given repeat policy.
bool GtkShell::emit_text_to(std::string_view label, std::string_view event, const std::string& payload_text,
                            Repeat repeat) {
  if (!valid_event_name(event) || label.empty()) return false;
  impl_->deliver(label, std::string(event), payload_text, repeat);
  return true;
}

// Several listeners may share one event. The shared_ptr lets emit keep a listener alive while
// calling it outside the lock.
void GtkShell::listen(std::string_view event, EventListener listener) {
  std::lock_guard guard(impl_->listener_lock);
  impl_->listeners.emplace(std::string(event), std::make_shared<EventListener>(std::move(listener)));
}

// --- process ---

void GtkShell::post(std::function<void()> work) { impl_->run_on_main(std::move(work)); }

// The GError is discarded; only whether GIO launched a handler is reported.
bool GtkShell::open_uri(std::string_view uri) {
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error);
  g_clear_error(&error);
  return ok;
}

// With no running loop there is nothing to quit, so output is flushed and the process ends at once
// without running destructors. Otherwise the code is stored for run() and the quit is posted to
// the main thread.
void GtkShell::exit(int code) {
  if (!impl_->loop_running) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  impl_->exit_code = code;
  impl_->run_on_main([this] {
    if (impl_->app) g_application_quit(G_APPLICATION(impl_->app));
  });
}

namespace {

// org.freedesktop.DBus's answer to RequestName or ReleaseName, or 0.
guint32 bus_name_call(GApplication* app, const char* method, GVariant* parameters) {
  // On the no-connection path, sinking and then unreffing frees the floating parameters, which the
  // bus call would otherwise have consumed.
  GDBusConnection* bus = app ? g_application_get_dbus_connection(app) : nullptr;
  if (!bus) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return 0;
  }
  GError* error = nullptr;
  // Uses a 5-second timeout. The expected reply type "(u)" makes any other reply shape an error
  // with a null reply.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_clear_error(&error);
  // Any failure yields 0, which reclaim_app_name treats as final.
  if (!reply) return 0;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer;
}

}  // namespace

// Lets another process take the bus name; the bus's answer is ignored.
void GtkShell::release_app_name() {
  GApplication* app = impl_->app ? G_APPLICATION(impl_->app) : nullptr;
  if (!app || !g_application_get_application_id(app)) return;
  (void)bus_name_call(app, "ReleaseName", g_variant_new("(s)", g_application_get_application_id(app)));
}

void GtkShell::reclaim_app_name() {
  GApplication* app = impl_->app ? G_APPLICATION(impl_->app) : nullptr;
  if (!app || !g_application_get_application_id(app)) return;
  // The bus drops the name of a program just ended a moment after its end.
  constexpr guint32 do_not_queue = 4, primary_owner = 1, already_owner = 4;
  // Tries up to 40 times, 50 ms apart, so about 2 seconds in all. It stops early on becoming
  // owner, already owning the name, or a failed call (0).
  for (int attempt = 0; attempt < 40; ++attempt) {
    const guint32 answer = bus_name_call(app, "RequestName",
                                         g_variant_new("(su)", g_application_get_application_id(app), do_not_queue));
    if (answer == primary_owner || answer == already_owner || answer == 0) return;
    g_usleep(50 * 1000);
  }
}

// argv reuses process_args verbatim, pointing into strings that stay alive through the exec. Empty
// args fall back to the executable path alone. If the path is unknown or execv returns, the
// process exits with 0.
void GtkShell::Impl::restart_now() {
  // Replacing the process image drops the instance's bus name, its locks and
  // its web processes at once, so the new start never meets the old one.
  std::fflush(nullptr);
  if (!executable.empty()) {
    std::vector<char*> argv;
    for (auto& a : process_args) argv.push_back(a.data());
    if (argv.empty()) argv.push_back(executable.data());
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
  }
  std::_Exit(0);
}

void GtkShell::restart() {
  // On the main thread, or when no loop runs, restart_now never returns. From any other thread the
  // restart is posted, and the caller blocks in pause() until the exec replaces the process.
  if (std::this_thread::get_id() == impl_->main_thread || !impl_->loop_running) impl_->restart_now();
  impl_->run_on_main([this] { impl_->restart_now(); });
  for (;;) ::pause();
}

}  // namespace shell
