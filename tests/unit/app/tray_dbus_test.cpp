// The tray icon on a private session bus, seen from a small tray watcher of
// the test's own: registration, the exported menu, clicks, and registering
// again when the watcher comes back.

#include "app/tray/status_notifier.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Introspection data for the watcher side: one method that items call to register, and one
// property telling whether a host is present, which the vtable below answers as true.
constexpr const char* watcher_xml = R"(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
 </interface>
</node>)";

// Spins the default main context without blocking until done returns true or the time runs out,
// sleeping 2 ms when no source was ready. It returns false on timeout, so callers wrap it in
// ASSERT_TRUE when the wait must succeed. With an always-false predicate it just lets 100 or 200
// ms of bus traffic pass.
bool run_until(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The desktop's side: owns the watcher name on a connection of its own and
// records who registers.
class FakeWatcher {
 public:
  FakeWatcher() {
    // A connection of its own to the test bus, as a message-bus client apart from the item's, so
    // the watcher's calls and name really go through the daemon.
    bus_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(test_bus), static_cast<GDBusConnectionFlags>(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    // The method handler records each registration's service argument and the caller's unique
    // name, then replies with no value. The getter answers true for every property, and there is
    // no setter.
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer data) {
          const char* service = nullptr;
          g_variant_get(params, "(&s)", &service);
          static_cast<FakeWatcher*>(data)->registrations.push_back({service, sender});
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer) {
          return g_variant_new_boolean(TRUE);  // a panel that shows items
        },
        nullptr, {}};
    // The object is exported here, but the well-known name is taken only in start, so a test can
    // build the watcher before any tray exists.
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
  }
  ~FakeWatcher() {
    // Drops the name first, so items see the watcher leave before its object and connection go.
    stop();
    g_dbus_connection_unregister_object(bus_, object_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }

  void start() {
    // Cleared before asking, so the wait cannot pass on an earlier ownership. The test fails if
    // the name is not acquired within 5 s.
    owned_ = false;
    own_ = g_bus_own_name_on_connection(
        bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) { static_cast<FakeWatcher*>(data)->owned_ = true; },
        nullptr, this, nullptr);
    ASSERT_TRUE(run_until([this] { return owned_; }));
  }
  void stop() {
    // Releasing the name is what tells items the watcher is gone. With own_ back at 0, a second
    // stop does nothing.
    if (own_ != 0) g_bus_unown_name(own_);
    own_ = 0;
  }

  // An async call from the watcher's side, run to its end on the main loop
  // (the item answers on that same loop).
  GVariant* call(const std::string& dest, const char* path, const char* iface, const char* method,
                 GVariant* params) {
    // The callback writes through slot into these locals, and the loop is run here until it sets
    // done.
    GVariant* reply = nullptr;
    bool done = false;
    struct Slot {
      GVariant** reply;
      bool* done;
    } slot{&reply, &done};
    g_dbus_connection_call(
        bus_, dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<Slot*>(data);
          *s->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          *s->done = true;
        },
        &slot);
    // The call's own 2 s timeout ends before the 5 s wait, so the callback has run by now, and a
    // failed call leaves reply null.
    run_until([&] { return done; });
    return reply;
  }

  GVariant* property(const std::string& dest, const char* name,
                     const char* path = tray::StatusNotifierItem::item_path) {
    GVariant* reply = call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  GDBusConnection* bus() const { return bus_; }

  struct Registration {
    std::string service, sender;
  };
  std::vector<Registration> registrations;
  // Shared by every test in the suite: set up once in SetUpTestSuite, and left null when
  // dbus-daemon is absent.
  static GTestDBus* test_bus;

 private:
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  guint own_ = 0;
  // Set by the name-acquired callback; start waits on it.
  bool owned_ = false;
};
GTestDBus* FakeWatcher::test_bus = nullptr;

// One top-level menu entry as read from GetLayout. toggle_state stays -1 and enabled stays true
// when the entry leaves them out.
struct MenuItem {
  int id;
  std::string label, type, toggle_type;
  int toggle_state = -1;
  bool enabled = true;
};

std::vector<MenuItem> menu_layout(FakeWatcher& watcher, const std::string& dest,
                                  const char* path = tray::StatusNotifierItem::menu_path) {
  std::vector<MenuItem> items;
  // The menu library joins the bus on its own; ask until it answers.
  run_until([&] {
    const char* const all_properties[] = {nullptr};
    // The reply is a revision and the root layout; the root's third field is the array of its
    // children, each boxed in a variant.
    GVariant* reply = watcher.call(dest, path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, all_properties));
    if (reply == nullptr) return false;
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuItem item{};
      GVariant* props = nullptr;
      // Each child is an id, a property dictionary and its own children; the null out pointer
      // skips those grandchildren.
      g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, nullptr);
      const char* text = nullptr;
      if (g_variant_lookup(props, "label", "&s", &text)) item.label = text;
      if (g_variant_lookup(props, "type", "&s", &text)) item.type = text;
      if (g_variant_lookup(props, "toggle-type", "&s", &text)) item.toggle_type = text;
      // A missing key leaves the field at its default, so a check can tell a missing value from an
      // off one.
      g_variant_lookup(props, "toggle-state", "i", &item.toggle_state);
      gboolean enabled = TRUE;
      if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled;
      items.push_back(item);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return true;
  });
  return items;
}

class TrayOnTheBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    // Without dbus-daemon the suite bus stays null and every test skips in SetUp.
    if (daemon == nullptr) return;
    g_free(daemon);
    FakeWatcher::test_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    // g_test_dbus_up also points the session bus address at the private daemon, so the item's
    // session-bus connection lands on the test bus.
    keeping_runtime_folder([] { g_test_dbus_up(FakeWatcher::test_bus); });
  }
  static void TearDownTestSuite() {
    if (FakeWatcher::test_bus == nullptr) return;
    keeping_runtime_folder([] {
      g_test_dbus_stop(FakeWatcher::test_bus);
      g_object_unref(FakeWatcher::test_bus);
    });
    FakeWatcher::test_bus = nullptr;
  }
  // The test bus unsets the runtime folder as it comes up and goes down, and
  // the tests that run after these in the same process would then put their
  // lock files in the machine's /tmp instead of the test home's.
  static void keeping_runtime_folder(const std::function<void()>& step) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the step, because the pointer from getenv may not stay valid once the variable
    // changes.
    const std::optional<std::string> kept = runtime != nullptr ? std::optional<std::string>(runtime) : std::nullopt;
    step();
    // Only a value that was there is restored; a variable that was unset is left however the step
    // left it.
    if (kept) ::setenv("XDG_RUNTIME_DIR", kept->c_str(), 1);
  }
  void SetUp() override {
    if (FakeWatcher::test_bus == nullptr) GTEST_SKIP() << "dbus-daemon is not installed";
  }

  std::unique_ptr<tray::StatusNotifierItem> make_item(const Json& settings) {
    tray::StatusNotifierOptions options;
    options.id = "tray";
    options.title = "Skarvel";
    options.tooltip = "Skarvel";
    // A 2 by 1 icon of 8 bytes, four per pixel, checked below as width, height and byte count.
    options.icon = {2, 1, {255, 1, 2, 3, 128, 4, 5, 6}};
    options.on_menu_item = [this](std::string_view id) { menu_clicks.emplace_back(id); };
    options.on_icon_event = [this](const tray::IconEvent& event) { icon_events.push_back(event); };
    // The menu comes from menu_entries, so its language and check states follow the settings
    // passed in.
    return tray::StatusNotifierItem::create(std::move(options), tray::menu_entries(settings));
  }

  std::vector<std::string> menu_clicks;
  std::vector<tray::IconEvent> icon_events;
};

}  // namespace

TEST_F(TrayOnTheBus, RegistersExportsItsPropertiesAndReportsTheLeftClick) {
  FakeWatcher watcher;
  watcher.start();
  auto item = make_item(Json{{"lang", "de"}});
  ASSERT_TRUE(item);
  ASSERT_TRUE(run_until([&] { return !watcher.registrations.empty(); }));
  EXPECT_EQ(watcher.registrations[0].service, item->bus_name());

  const auto text = [&](const char* name) {
    GVariant* v = watcher.property(item->bus_name(), name);
    std::string out = v ? g_variant_get_string(v, nullptr) : "<none>";
    if (v) g_variant_unref(v);
    return out;
  };
  EXPECT_EQ(text("Id"), "tray");
  EXPECT_EQ(text("Status"), "Active");
  GVariant* is_menu = watcher.property(item->bus_name(), "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));  // the left click stays apart from the menu
  g_variant_unref(is_menu);
  GVariant* tooltip = watcher.property(item->bus_name(), "ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const char* title = nullptr;
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "Skarvel");
  g_variant_unref(tooltip);
  GVariant* pixmap = watcher.property(item->bus_name(), "IconPixmap");
  ASSERT_NE(pixmap, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmap), 1u);
  gint width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmap, 0, "(ii@ay)", &width, &height, &bytes);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  EXPECT_EQ(g_variant_n_children(bytes), 8u);
  g_variant_unref(bytes);
  g_variant_unref(pixmap);

  // Activate carries screen coordinates; the item reports it through on_icon_event on this same
  // main loop.
  watcher.call(item->bus_name(), tray::StatusNotifierItem::item_path, "org.kde.StatusNotifierItem", "Activate",
               g_variant_new("(ii)", 10, 10));
  ASSERT_TRUE(run_until([&] { return !icon_events.empty(); }));
  EXPECT_EQ(icon_events[0].button, tray::MouseButton::left);
  EXPECT_EQ(icon_events[0].state, tray::ButtonState::up);
  EXPECT_EQ(icon_events[0].kind, tray::IconEventKind::click);
}

TEST_F(TrayOnTheBus, MenuListsTheItemsInTheUsersLanguageAndClicksReportTheirIds) {
  FakeWatcher watcher;
  watcher.start();
  auto item = make_item(Json{{"lang", "pt-BR"}, {"displays", {{"coords", false}}}, {"autoGame", true}});
  ASSERT_TRUE(item);

  auto items = menu_layout(watcher, item->bus_name());
  // The 13 entries start with a disabled title and a separator, then checkmark items whose state
  // follows displays, so coords off gives 0. Index 9 follows autoGame, and Sair comes last.
  ASSERT_EQ(items.size(), 13u);
  EXPECT_EQ(items[0].label, "Skarvel");
  EXPECT_FALSE(items[0].enabled);
  EXPECT_EQ(items[1].type, "separator");
  EXPECT_EQ(items[2].label, "Minimapa");
  EXPECT_EQ(items[2].toggle_type, "checkmark");
  EXPECT_EQ(items[2].toggle_state, 1);
  EXPECT_EQ(items[3].toggle_state, 0);  // coords switched off
  EXPECT_EQ(items[6].label, "Só o minimapa");
  EXPECT_EQ(items[9].toggle_state, 1);
  EXPECT_EQ(items[12].label, "Sair");

  // A clicked event on the last entry's numeric id comes back as its string id, sair.
  watcher.call(item->bus_name(), tray::StatusNotifierItem::menu_path, "com.canonical.dbusmenu", "Event",
               g_variant_new("(isvu)", items[12].id, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_TRUE(run_until([&] { return !menu_clicks.empty(); }));
  EXPECT_EQ(menu_clicks, std::vector<std::string>{"sair"});

  // A new menu replaces the old one whole, here in another language.
  item->set_menu(tray::menu_entries(Json{{"lang", "ja"}}));
  // The new menu reaches the bus asynchronously, so the layout is read again until the Japanese
  // exit label shows. Coords is on again because the new settings have no displays entry.
  ASSERT_TRUE(run_until([&] {
    items = menu_layout(watcher, item->bus_name());
    return items.size() == 13 && items[12].label == "終了";
  }));
  EXPECT_EQ(items[3].toggle_state, 1);
}

TEST_F(TrayOnTheBus, RegistersWhenTheWatcherAppearsLateAndAgainAfterItRestarts) {
  // The item must keep waiting with no watcher, register once the name appears, and register again
  // under the same bus name after the name is lost and taken back.
  FakeWatcher watcher;
  auto item = make_item(Json::object());
  ASSERT_TRUE(item);
  // A 200 ms pause on the loop, giving any early registration time to show up.
  run_until([] { return false; }, 200);
  EXPECT_TRUE(watcher.registrations.empty());

  watcher.start();
  ASSERT_TRUE(run_until([&] { return watcher.registrations.size() == 1; }));

  watcher.stop();
  run_until([] { return false; }, 200);
  watcher.start();
  ASSERT_TRUE(run_until([&] { return watcher.registrations.size() == 2; }));
  EXPECT_EQ(watcher.registrations[1].service, item->bus_name());
}

TEST_F(TrayOnTheBus, TellsOnceWhenTheTrayItWasShownInGoes) {
  FakeWatcher watcher;
  // on_host_gone fires only on a change from a registered host to none: never when no watcher
  // existed, and not again while the watcher stays away.
  int gone = 0;
  tray::StatusNotifierOptions options;
  options.on_host_gone = [&gone] { ++gone; };
  // No id, menu or other callbacks are set: the defaults alone are enough to create an item.
  auto item = tray::StatusNotifierItem::create(std::move(options), {});
  ASSERT_TRUE(item);
  run_until([] { return false; }, 200);
  EXPECT_EQ(gone, 0);  // no tray from the start: nothing went

  watcher.start();
  ASSERT_TRUE(run_until([&] { return item->host_registered(); }));
  watcher.stop();
  ASSERT_TRUE(run_until([&] { return gone == 1; }));
  EXPECT_FALSE(item->host_registered());
  run_until([] { return false; }, 200);
  EXPECT_EQ(gone, 1);
}

TEST_F(TrayOnTheBus, AnItemOnItsOwnConnectionServesItsMenuThereAndLeavesTheBusWithIt) {
  FakeWatcher watcher;
  watcher.start();
  auto first = make_item(Json{{"lang", "de"}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(run_until([&] { return watcher.registrations.size() == 1; }));
  tray::StatusNotifierOptions options;
  options.id = "page";
  options.tooltip = "from a page";
  // With own_connection the second item gets its own connection, bus name and menu path. The first
  // item's menu and properties stay as they were.
  options.own_connection = true;
  options.on_menu_item = [this](std::string_view id) { menu_clicks.emplace_back(id); };
  // The fifth field of an entry becomes its toggle state, 0 here and 1 after the set_menu further
  // down. More has one child, but only top-level entries are read back, so two come back.
  auto second = tray::StatusNotifierItem::create(
      std::move(options), {{tray::EntryKind::check, "7", "Mini", true, false, {}},
                           {tray::EntryKind::text, "8", "More", true, false, {{tray::EntryKind::text, "9", "Deep", true, false, {}}}}});
  ASSERT_TRUE(second);
  // Registered by a name of its own, from a connection that is not the first's.
  ASSERT_TRUE(run_until([&] { return watcher.registrations.size() == 2; }));
  EXPECT_EQ(watcher.registrations[1].service, second->bus_name());
  EXPECT_NE(second->bus_name(), first->bus_name());
  EXPECT_NE(watcher.registrations[1].sender, watcher.registrations[0].sender);

  const auto text = [&](const std::string& dest, const char* name) {
    GVariant* v = watcher.property(dest, name);
    // A value of another type reads as ?, so it is never handed to g_variant_get_string.
    std::string out = v ? (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                               ? g_variant_get_string(v, nullptr) : "?")
                        : "<none>";
    if (v) g_variant_unref(v);
    return out;
  };
  EXPECT_EQ(text(first->bus_name(), "Id"), "tray");
  EXPECT_EQ(text(second->bus_name(), "Id"), "page");
  // Menu is an object path, read here as a string, and must differ from the path the first item
  // uses.
  const std::string menu_path = text(second->bus_name(), "Menu");
  EXPECT_NE(menu_path, tray::StatusNotifierItem::menu_path);

  // Its menu answers on its own name, the menu library's work passed through.
  auto items = menu_layout(watcher, second->bus_name(), menu_path.c_str());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].label, "Mini");
  EXPECT_EQ(items[0].toggle_state, 0);
  EXPECT_EQ(items[1].label, "More");
  EXPECT_EQ(menu_layout(watcher, first->bus_name()).size(), 13u);  // the first keeps its own
  // Version answers too, so the menu's property interface is served on the item's connection, not
  // only its methods.
  GVariant* version = watcher.call(second->bus_name(), menu_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"));
  ASSERT_NE(version, nullptr);
  g_variant_unref(version);

  // Hidden shows as Passive, and menu-on-left-click shows as ItemIsMenu true; only the second item
  // changes.
  second->set_visible(false);
  second->set_menu_on_left_click(true);
  EXPECT_EQ(text(second->bus_name(), "Status"), "Passive");
  GVariant* is_menu = watcher.property(second->bus_name(), "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_TRUE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);
  EXPECT_EQ(text(first->bus_name(), "Status"), "Active");

  watcher.call(second->bus_name(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
               g_variant_new("(isvu)", items[0].id, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_TRUE(run_until([&] { return !menu_clicks.empty(); }));
  EXPECT_EQ(menu_clicks, std::vector<std::string>{"7"});

  // A new menu: the host hears it from the item, and reads the new one.
  int layout_updates = 0;
  // Subscribed before set_menu, so the LayoutUpdated signal on the item's menu path cannot be
  // missed, and unsubscribed once it is counted.
  const guint subscription = g_dbus_connection_signal_subscribe(
      watcher.bus(), nullptr, "com.canonical.dbusmenu", "LayoutUpdated", menu_path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer data) {
        ++*static_cast<int*>(data);
      },
      &layout_updates, nullptr);
  // A single entry, now checked: its fifth field turned true, which reads back as toggle state 1.
  second->set_menu({{tray::EntryKind::check, "7", "Mini", true, true, {}}});
  EXPECT_TRUE(run_until([&] { return layout_updates > 0; }));
  g_dbus_connection_signal_unsubscribe(watcher.bus(), subscription);
  items = menu_layout(watcher, second->bus_name(), menu_path.c_str());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].toggle_state, 1);

  // Removed, it leaves the bus, which is how a watcher learns it is gone.
  bool vanished = false;
  // The name is watched before the reset; the short wait shows the watch does not already report
  // it gone.
  const guint watch = g_bus_watch_name_on_connection(
      watcher.bus(), second->bus_name().c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const char*, gpointer data) { *static_cast<bool*>(data) = true; }, &vanished, nullptr);
  run_until([] { return false; }, 100);
  EXPECT_FALSE(vanished);
  // Copied now, so the check after the reset can ask the bus whether that unique connection name
  // still has an owner.
  const std::string sender = watcher.registrations[1].sender;
  second.reset();
  EXPECT_TRUE(run_until([&] { return vanished; }));
  g_bus_unwatch_name(watch);
  // Its whole connection went, not just the name.
  GVariant* owned = watcher.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", g_variant_new("(s)", sender.c_str()));
  ASSERT_NE(owned, nullptr);
  gboolean has_owner = TRUE;
  g_variant_get(owned, "(b)", &has_owner);
  g_variant_unref(owned);
  EXPECT_FALSE(has_owner);
  EXPECT_EQ(text(first->bus_name(), "Id"), "tray");  // the first stays
}
