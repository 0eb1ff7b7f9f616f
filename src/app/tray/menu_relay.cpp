/*
 * Makes one bus connection serve a menu that lives on another. An object registered at the path on
 * the front connection forwards every call it receives to the back connection's unique name and
 * answers with that reply or error, while a subscription on the front connection re-emits, from
 * the front, the signals the back name sends at that path. Two separate Target objects hold the
 * front connection and back name, one owned by the registration and one by the subscription, each
 * freed through its own destroy notify. The MenuRelay keeps both ids and a front reference, and
 * its destructor undoes them.
 */
#include "app/tray/menu_relay.hpp"

namespace tray {
namespace {

constexpr const char* menu_interface = "com.canonical.dbusmenu";

// The menu protocol as hosts call it; the replies are the menu library's.
constexpr const char* menu_introspection = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/>
   <arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/>
   <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/>
   <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/>
   <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/>
   <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
   <arg type="u" name="revision"/>
   <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
   <arg type="i" name="id"/>
   <arg type="u" name="timestamp"/>
  </signal>
 </interface>
</node>)xml";

// Completes a forwarded call: the back side's reply becomes the waiting invocation's return value,
// or its error is returned instead, so the invocation passed as user data is answered on both
// paths.
void relay_answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* invocation = static_cast<GDBusMethodInvocation*>(data);
  GError* error = nullptr;
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
    g_dbus_method_invocation_return_value(invocation, reply);
    g_variant_unref(reply);
  } else {
    g_dbus_method_invocation_return_gerror(invocation, error);
    g_error_free(error);
  }
}

}  // namespace

// Holds a strong reference to the front connection, released in the destructor, and the back name
// to forward to; copying is deleted because each instance owns exactly one reference.
struct MenuRelay::Target {
  GDBusConnection* front;
  std::string back_name;

  Target(GDBusConnection* f, std::string name) : front(G_DBUS_CONNECTION(g_object_ref(f))), back_name(std::move(name)) {}
  ~Target() { g_object_unref(front); }
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // The destroy notify given to GLib, which deletes the Target when its registration or
  // subscription is dropped.
  static void free(gpointer data) { delete static_cast<Target*>(data); }

  // Property reads come here too (no getter is given), so the menu
  // library answers them as well.
  static void call(GDBusConnection* connection, const char*, const char* path, const char* interface,
                   const char* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    // Path, interface, method and parameters pass through unchanged; NO_AUTO_START keeps the bus
    // from starting a service for the name, -1 takes the default timeout, and no reply type is
    // imposed.
    const auto* self = static_cast<Target*>(data);
    g_dbus_connection_call(connection, self->back_name.c_str(), path, interface, method, params, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &relay_answered, invocation);
  }

  static void signal(GDBusConnection*, const char*, const char* path, const char* interface, const char* name,
                     GVariant* params, gpointer data) {
    const auto* self = static_cast<Target*>(data);
    // A null destination broadcasts the signal, now sent from the front connection, with path,
    // interface, name and arguments kept.
    g_dbus_connection_emit_signal(self->front, nullptr, path, interface, name, params, nullptr);
  }
};

std::unique_ptr<MenuRelay> MenuRelay::create(GDBusConnection* front, GDBusConnection* back, const std::string& path) {
  const char* back_name = g_dbus_connection_get_unique_name(back);
  // Without a front connection or a unique name for back there is nowhere to serve or forward to.
  if (front == nullptr || back_name == nullptr) return nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(menu_introspection, nullptr);
  static const GDBusInterfaceVTable vtable{&Target::call, nullptr, nullptr, {}};
  auto* target = new Target(front, back_name);
  const guint object_id = g_dbus_connection_register_object(
      front, path.c_str(), g_dbus_node_info_lookup_interface(node, menu_interface), &vtable, target, &Target::free,
      nullptr);
  // The node info is only needed while registering and is released once registration has been
  // tried.
  g_dbus_node_info_unref(node);
  if (object_id == 0) {
    delete target;
    return nullptr;
  }
  // The constructor takes its own reference on front, so the relay does not depend on the caller's
  // reference.
  std::unique_ptr<MenuRelay> relay(new MenuRelay(front));
  relay->object_id_ = object_id;
  // Layout and property changes tell the host to read the menu again.
  relay->signal_id_ = g_dbus_connection_signal_subscribe(
      front, back_name, nullptr, nullptr, path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Target::signal,
      new Target(front, back_name), &Target::free);
  return relay;
}

MenuRelay::MenuRelay(GDBusConnection* front) : front_(G_DBUS_CONNECTION(g_object_ref(front))) {}

MenuRelay::~MenuRelay() {
  // Both ids are dropped before the relay releases its own reference to front.
  if (signal_id_ != 0) g_dbus_connection_signal_unsubscribe(front_, signal_id_);
  if (object_id_ != 0) g_dbus_connection_unregister_object(front_, object_id_);
  g_object_unref(front_);
}

}  // namespace tray
