// A stand-in for the desktop's tray watcher, for the integration tests: owns
// org.kde.StatusNotifierWatcher on the session bus while told to, and prints
// one line per event on standard output:
//   owned | unowned | registered <service> <sender> | unregistered <item> |
//   items <item>... | host on | host off |
//   asked host (someone read IsStatusNotifierHostRegistered)
// Commands on standard input, one per line: own, unown, quit, items (the
// items it holds), and host on|off (whether a tray host is registered, as a
// panel that starts or stops showing items; on at start).
//
// It holds items as desktop watchers do: one registered by a bus name is
// that name (its object at /StatusNotifierItem), one registered by an object
// path is the caller's unique name followed by the path; an item is dropped
// when that name leaves the bus, and all are forgotten when the watcher
// stops.

#include <gio/gio.h>
#include <gio/gunixinputstream.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char* watcher_xml = R"(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
 </interface>
</node>)";

GMainLoop* loop = nullptr;
GDBusConnection* bus = nullptr;
guint own_id = 0;
bool host = true;
// Item -> the watch on the bus name it lives by.
std::map<std::string, guint> items;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void name_gone(GDBusConnection*, const char*, gpointer data) {
  const auto* item = static_cast<const std::string*>(data);
  const auto found = items.find(*item);
  if (found == items.end()) return;
  std::printf("unregistered %s\n", item->c_str());
  std::fflush(stdout);
  const guint watch = found->second;
  items.erase(found);
  g_bus_unwatch_name(watch);  // frees `item`
}

void forget_items() {
  for (const auto& [item, watch] : items) g_bus_unwatch_name(watch);
  items.clear();
}

void method(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer) {
  const char* service = nullptr;
  g_variant_get(params, "(&s)", &service);
  const bool by_path = service[0] == '/';
  const std::string name = by_path ? sender : service;
  const std::string item = by_path ? name + service : name;
  std::printf("registered %s %s\n", service, sender);
  std::fflush(stdout);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (items.contains(item)) return;
  // A name that is not on the bus (any more) is reported gone at once.
  items[item] = g_bus_watch_name_on_connection(bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, name_gone,
                                               new std::string(item),
                                               [](gpointer data) { delete static_cast<std::string*>(data); });
}

GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer) {
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  say("asked host");
  return g_variant_new_boolean(host);
}

void on_line(GObject* source, GAsyncResult* result, gpointer) {
  auto* in = G_DATA_INPUT_STREAM(source);
  char* line = g_data_input_stream_read_line_finish(in, result, nullptr, nullptr);
  if (line == nullptr || std::strcmp(line, "quit") == 0) {
    g_free(line);
    g_main_loop_quit(loop);
    return;
  }
  if (std::strcmp(line, "own") == 0 && own_id == 0) {
    own_id = g_bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer) { say("owned"); }, nullptr, nullptr, nullptr);
  } else if (std::strcmp(line, "unown") == 0 && own_id != 0) {
    g_bus_unown_name(own_id);
    own_id = 0;
    forget_items();
    say("unowned");
  } else if (std::strcmp(line, "items") == 0) {
    std::string held = "items";
    for (const auto& [item, watch] : items) held += " " + item;
    say(held.c_str());
  } else if (std::strcmp(line, "host on") == 0 || std::strcmp(line, "host off") == 0) {
    host = std::strcmp(line, "host on") == 0;
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  host ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
                                  nullptr, nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    say(line);
  }
  g_free(line);
  g_data_input_stream_read_line_async(in, G_PRIORITY_DEFAULT, nullptr, on_line, nullptr);
}

}  // namespace

int main() {
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 1;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
  static const GDBusInterfaceVTable vtable{method, property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  loop = g_main_loop_new(nullptr, FALSE);
  GInputStream* raw = g_unix_input_stream_new(0, FALSE);
  GDataInputStream* in = g_data_input_stream_new(raw);
  g_data_input_stream_read_line_async(in, G_PRIORITY_DEFAULT, nullptr, on_line, nullptr);
  say("ready");
  g_main_loop_run(loop);
  return 0;
}
