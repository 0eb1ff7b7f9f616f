/*
 * Publishes a tray item over D-Bus: create registers the item object, builds the menu through a
 * dbusmenu server, takes a numbered bus name for this process and watches for the item watcher,
 * registering with it once the name is owned and the watcher is present. With own_connection the
 * item uses a private session-bus connection, and a MenuRelay serves there the menu exported on
 * the shared connection. Setters store the new value in the options and emit the matching change
 * signal, after which hosts read properties again. Clicks and menu activations run later from idle
 * callbacks that hold the item weakly, and the host flag follows the watcher's answers.
 */
#include "app/tray/status_notifier.hpp"

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "app/tray/menu_relay.hpp"

namespace tray {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* id_key = "skarvel-item-id";

constexpr const char* introspection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Builds the a(iiay) list hosts read: one (width, height, bytes) entry, or an empty list when
// there are no pixels; the bytes are copied into the variant, and the builder consumes the
// floating array.
GVariant* pixmaps(const IconPixmap& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (!icon.argb.empty()) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.argb.data(), icon.argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, bytes);
  }
  return g_variant_builder_end(&list);
}

}  // namespace

// Held by shared_ptr so deferred work and late watcher replies can check through weak_from_this
// whether the item still exists.
struct StatusNotifierItem::Impl : std::enable_shared_from_this<Impl> {
  StatusNotifierOptions options;
  std::string name;
  // The menu's object path, given the item's number as a suffix when the item has its own
  // connection.
  std::string menu = StatusNotifierItem::menu_path;
  // The item's connection: the shared one, or its own.
  GDBusConnection* bus = nullptr;
  // With a connection of its own, the shared one, where the menu library
  // exports the menu, and what serves that menu on the item's connection.
  GDBusConnection* shared = nullptr;
  std::unique_ptr<MenuRelay> relay;
  guint object_id = 0;
  guint own_id = 0;
  guint watch_id = 0;
  bool name_owned = false;
  bool watcher_present = false;
  guint host_signal_id = 0;
  // Whether some tray host shows items: the watcher's word, false while no
  // watcher runs.
  std::atomic<bool> host_registered{false};
  DbusmenuServer* menu_server = nullptr;

  // Subscriptions, name ownership and the object go first, then the relay and the menu server, and
  // the connection references are released last.
  ~Impl() {
    if (host_signal_id != 0) g_dbus_connection_signal_unsubscribe(bus, host_signal_id);
    if (watch_id != 0) g_bus_unwatch_name(watch_id);
    if (own_id != 0) g_bus_unown_name(own_id);
    if (object_id != 0) g_dbus_connection_unregister_object(bus, object_id);
    relay.reset();
    if (menu_server != nullptr) g_object_unref(menu_server);
    // Its own connection ends with the item: the name it registered with
    // leaves the bus, which is how watchers learn the item is gone.
    if (shared != nullptr && bus != nullptr) g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
    if (shared != nullptr) g_object_unref(shared);
    if (bus != nullptr) g_object_unref(bus);
  }

  void set_host_registered(bool now) {
    // exchange returns the previous value, so on_host_gone fires only on a change from true to
    // false, never at start and never twice in a row.
    const bool was = host_registered.exchange(now);
    if (was && !now && options.on_host_gone) options.on_host_gone();
  }

  // Called both when the name is acquired and when the watcher appears; only the later of the two
  // passes the check, and a watcher that comes back gets the item registered again.
  void register_with_watcher() {
    if (!name_owned || !watcher_present) return;
    g_dbus_connection_call(bus, watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, &Impl::registered, nullptr);
  }

  // Asks the watcher whether a host is registered; the answer may come after
  // the item is gone, so it holds the item weakly.
  void read_host_registered() {
    if (!watcher_present) return;
    g_dbus_connection_call(bus, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &Impl::host_answer,
                           new std::weak_ptr<Impl>(weak_from_this()));
  }

  static void host_answer(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership of the weak_ptr passed as user data, so it is freed on every path.
    std::unique_ptr<std::weak_ptr<Impl>> item(static_cast<std::weak_ptr<Impl>*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    bool registered = false;  // a watcher that cannot say is taken to have no host
    if (reply != nullptr) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) registered = g_variant_get_boolean(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    // The answer is dropped if the item is gone or the watcher vanished meanwhile, since the
    // vanish handler has already cleared the flag.
    if (auto self = item->lock(); self && self->watcher_present) self->set_host_registered(registered);
  }

  static void registered(GObject* source, GAsyncResult* result, gpointer) {
    // A watcher that refuses us leaves the program without an icon until it
    // appears again; nothing else can be done about it.
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr))
      g_variant_unref(reply);
  }

  void deliver_later(std::function<void(Impl&)> work) {
    // Menu clicks arrive inside the menu library's own event handling; the
    // handler may replace the very menu that is emitting, so it runs after.
    struct Pending {
      std::weak_ptr<Impl> item;
      std::function<void(Impl&)> work;
    };
    // Pending is freed by the idle source's destroy notify, whether or not the item was still
    // alive when the work ran.
    auto* pending = new Pending{weak_from_this(), std::move(work)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          if (auto item = p->item.lock()) p->work(*item);
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
  }

  // Pointer events, like menu clicks, reach the caller only from an idle callback.
  void icon_event(IconEvent event) {
    deliver_later([event](Impl& self) {
      if (self.options.on_icon_event) self.options.on_icon_event(event);
    });
  }

  static void item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Entries stored without an id, as separators are, are ignored.
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), id_key));
    if (id == nullptr) return;
    // The id is copied into the task because the menu item holding it may be replaced before the
    // task runs.
    self->deliver_later([id = std::string(id)](Impl& me) {
      if (me.options.on_menu_item) me.options.on_menu_item(id);
    });
  }

  // Builds dbusmenu items recursively; each non-separator item stores its entry id as object data,
  // freed with the item, routes activation to item_activated, and is marked to show a submenu when
  // it has children.
  void add_entries(DbusmenuMenuitem* parent, const std::vector<MenuEntry>& entries) {
    for (const auto& entry : entries) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      if (entry.kind == EntryKind::separator) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
        if (entry.kind == EntryKind::check) {
          dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
          dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                             entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                           : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        }
        g_object_set_data_full(G_OBJECT(item), id_key, g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&Impl::item_activated), this);
        if (!entry.children.empty()) {
          dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                         DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
          add_entries(item, entry.children);
        }
      }
      // The local reference is dropped right after appending, leaving the parent to keep the
      // child.
      dbusmenu_menuitem_child_append(parent, item);
      g_object_unref(item);
    }
  }

  // Each call builds a whole new tree and installs it as the server's root, after which the local
  // reference is released.
  void set_menu(const std::vector<MenuEntry>& entries) {
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    add_entries(root, entries);
    dbusmenu_server_set_root(menu_server, root);
    g_object_unref(root);
  }

  // Tells the host a property changed, with the signal that names it.
  void changed(const char* signal, GVariant* args = nullptr) {
    // Before the object is registered no signal is sent; a floating args variant is sunk and
    // released so it does not leak.
    if (bus == nullptr || object_id == 0) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    // A null destination broadcasts; a floating args variant is consumed by the emit call.
    g_dbus_connection_emit_signal(bus, nullptr, StatusNotifierItem::item_path, item_interface, signal, args, nullptr);
  }

  // Answers property reads from the stored options; an unknown name gives null, which get_property
  // turns into an unknown-property error.
  GVariant* property(const char* prop) const {
    const std::string_view p(prop);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(options.id.c_str());
    if (p == "Title") return g_variant_new_string(options.title.c_str());
    // Hidden maps to Passive and shown to Active, the same value NewStatus carries.
    if (p == "Status") return g_variant_new_string(options.visible ? "Active" : "Passive");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName") return g_variant_new_string(options.icon_name.c_str());
    if (p == "IconPixmap") return pixmaps(options.icon);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmaps({});
    if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
      return g_variant_new_string("");
    // Of the tooltip's icon name, pixmaps, title and description, only the title is filled, with
    // the tooltip text.
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmaps({}), options.tooltip.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(options.menu_on_left_click);
    if (p == "Menu") return g_variant_new_object_path(menu.c_str());
    return nullptr;
  }

  static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* prop,
                                GError** error, gpointer data) {
    GVariant* value = static_cast<Impl*>(data)->property(prop);
    if (value == nullptr)
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", prop);
    return value;
  }

  static void call_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                          GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view m(method);
    // The host sends Activate for the primary (left) click; ContextMenu only
    // comes from hosts that cannot show the exported menu themselves.
    if (m == "Activate") self->icon_event({IconEventKind::click, MouseButton::left, ButtonState::up});
    else if (m == "SecondaryActivate") self->icon_event({IconEventKind::click, MouseButton::middle, ButtonState::up});
    else if (m == "ContextMenu") self->icon_event({IconEventKind::click, MouseButton::right, ButtonState::up});
    // Every method, Scroll included, gets an empty reply so the caller is not left waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
};

std::unique_ptr<StatusNotifierItem> StatusNotifierItem::create(StatusNotifierOptions options,
                                                               const std::vector<MenuEntry>& menu) {
  static std::atomic<unsigned> serial{0};
  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  const std::string number = std::to_string(++serial);
  // Example: the third item made by process 1234 gets a name ending in -1234-3; the counter is
  // atomic and shared by all items of the process.
  impl->name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + number;
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (impl->bus == nullptr) return nullptr;
  if (impl->options.own_connection) {
    // The shared connection moves to `shared`, and `bus` becomes a new connection to the same
    // session bus, registered as a message-bus client so it gets a unique name of its own.
    impl->shared = std::exchange(impl->bus, nullptr);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return nullptr;
    impl->bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (impl->bus == nullptr) return nullptr;
    // Beside the shared item's menu on the shared connection.
    impl->menu = std::string(StatusNotifierItem::menu_path) + number;
  }

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  static const GDBusInterfaceVTable vtable{&Impl::call_method, &Impl::get_property, nullptr, {}};
  // impl.get() is passed without a free function: the registration does not own the Impl, and the
  // destructor unregisters it before the Impl goes.
  impl->object_id = g_dbus_connection_register_object(impl->bus, StatusNotifierItem::item_path,
                                                      g_dbus_node_info_lookup_interface(node, item_interface),
                                                      &vtable, impl.get(), nullptr, nullptr);
  g_dbus_node_info_unref(node);
  // Each early return here destroys the Impl, whose destructor undoes whatever was already set up.
  if (impl->object_id == 0) return nullptr;

  // The server exports the menu at `menu`; with its own connection the relay below serves that
  // same path on the item's connection.
  impl->menu_server = dbusmenu_server_new(impl->menu.c_str());
  impl->set_menu(menu);
  if (impl->shared != nullptr) {
    impl->relay = MenuRelay::create(impl->bus, impl->shared, impl->menu);
    if (!impl->relay) return nullptr;
  }

  // Both callbacks only ever see a live Impl: the ids are dropped in ~Impl
  // before the object goes.
  impl->own_id = g_bus_own_name_on_connection(
      impl->bus, impl->name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Name acquired: registration follows at once if the watcher is already known.
        self->name_owned = true;
        self->register_with_watcher();
      },
      nullptr, impl.get(), nullptr);
  impl->watch_id = g_bus_watch_name_on_connection(
      impl->bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Watcher appeared, also at start when it already runs: register, then ask whether a host
        // exists.
        self->watcher_present = true;
        self->register_with_watcher();
        self->read_host_registered();
      },
      [](GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Watcher gone: no host is left, and on_host_gone fires if one was registered.
        self->watcher_present = false;
        self->set_host_registered(false);
      },
      impl.get(), nullptr);
  // A host that comes or goes changes what closing the main window does;
  // after either signal the watcher says whether any host is left.
  impl->host_signal_id = g_dbus_connection_signal_subscribe(
      impl->bus, watcher_name, watcher_name, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant*, gpointer data) {
        // Only host registration changes lead to a new question; other watcher signals are
        // ignored.
        const std::string_view name(signal);
        if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered")
          static_cast<Impl*>(data)->read_host_registered();
      },
      impl.get(), nullptr);
  return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(impl)));
}

StatusNotifierItem::StatusNotifierItem(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
StatusNotifierItem::~StatusNotifierItem() = default;

// Replaces the whole tree; activations already queued still deliver their ids.
void StatusNotifierItem::set_menu(const std::vector<MenuEntry>& menu) { impl_->set_menu(menu); }

// Stores the picture and emits NewIcon, after which hosts read IconPixmap again.
void StatusNotifierItem::set_icon(IconPixmap icon) {
  impl_->options.icon = std::move(icon);
  impl_->changed("NewIcon");
}

void StatusNotifierItem::set_tooltip(std::string tooltip) {
  impl_->options.tooltip = std::move(tooltip);
  impl_->changed("NewToolTip");
}

void StatusNotifierItem::set_title(std::string title) {
  impl_->options.title = std::move(title);
  impl_->changed("NewTitle");
}

// NewStatus carries the new status itself, matching what the Status property now returns.
void StatusNotifierItem::set_visible(bool visible) {
  impl_->options.visible = visible;
  impl_->changed("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

void StatusNotifierItem::set_menu_on_left_click(bool on) {
  // Hosts read it again when the item says something changed; none has a
  // signal of its own for it.
  impl_->options.menu_on_left_click = on;
  impl_->changed("NewStatus", g_variant_new("(s)", impl_->options.visible ? "Active" : "Passive"));
}

const std::string& StatusNotifierItem::bus_name() const { return impl_->name; }

// Reads the atomic flag, which stays false until the watcher's answer says a host is registered.
bool StatusNotifierItem::host_registered() const { return impl_->host_registered; }

}  // namespace tray
