// A stand-in for the desktop's tray watcher, for the integration tests: owns
// org.kde.StatusNotifierWatcher on the session bus while told to, and prints
// one line per event on standard output:
//   owned | unowned | registered <service> <sender> | host on | host off |
//   asked host (someone read IsStatusNotifierHostRegistered)
// Commands on standard input, one per line: own, unown, quit, and host on|off
// (whether a tray host is registered, as a panel that starts or stops
// showing items; on at start).

#include <gio/gio.h>
#include <gio/gunixinputstream.h>

#include <cstdio>
#include <cstring>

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

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void method(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer) {
  const char* service = nullptr;
  g_variant_get(params, "(&s)", &service);
  std::printf("registered %s %s\n", service, sender);
  std::fflush(stdout);
  g_dbus_method_invocation_return_value(invocation, nullptr);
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
    say("unowned");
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
