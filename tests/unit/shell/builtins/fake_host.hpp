/*
 * Supplies the Host that Builtins drives in the unit tests, along with the access rule and the
 * table-driven helpers the tests share. FakeHost turns each operation into one text line in log
 * and answers queries from public fields a test may change first. Callbacks handed over for menus
 * and trays are kept in last_activation and last_pointer, so a test can fire them itself.
 * expect_cases and expect_rejected clear the log before each call, so what they compare is only
 * what that call asked for.
 */
#pragma once
// A desktop for the built-in commands: records every operation asked of it
// as one line, and answers queries from fields the test sets.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/shell.hpp"
#include "shell/builtins/builtins.hpp"

namespace shell::builtins::testing {

class FakeHost : public Host {
 public:
  std::vector<std::string> log;
  std::vector<std::string> labels{"main", "minimap"};
  WindowFacts facts;
  // Two monitors: the second starts where the first ends, at x 1920, has scale 2.0 and is the only
  // one whose last flag is true.
  std::vector<MonitorFacts> screens{{"left", {0, 0}, {1920, 1080}, 1.0, false},
                                    {"right", {1920, 0}, {2560, 1440}, 2.0, true}};
  Point cursor{7, 8};

  void page_listens(std::string_view window, std::string_view event, bool on) override {
    log.push_back(std::string(on ? "listen " : "unlisten ") + std::string(window) + " " + std::string(event));
  }
  void emit(std::optional<std::string_view> target, std::string_view event, const Json& payload) override {
    log.push_back("emit " + (target ? std::string(*target) : std::string("*")) + " " + std::string(event) + " " +
                  payload.dump());
  }
  std::vector<std::string> window_labels() override { return labels; }
  std::optional<WindowFacts> window_facts(std::string_view label) override {
    // Only the label gone has no facts; every other label gets the same facts.
    if (label == "gone") return std::nullopt;
    return facts;
  }
  void window_action(std::string_view label, WindowAction action) override {
    // The action's integer value indexes this array, so the names must follow the order of
    // WindowAction's values.
    static const char* names[] = {"close", "hide", "show", "minimize", "set_focus", "start_dragging",
                                  "toggle_maximize"};
    log.push_back(std::string(names[static_cast<int>(action)]) + " " + std::string(label));
  }
  std::vector<MonitorFacts> monitors() override { return screens; }
  Point cursor_position() override { return cursor; }

  std::optional<ViewFacts> view_facts(std::string_view label) override {
    if (label == "gone") return std::nullopt;
    // Every view sits at (0, 24) with size 360 x 416, the numbers webview:position and
    // webview:size are tested against.
    return ViewFacts{{0, 24}, {360, 416}};
  }
  void toggle_devtools(std::string_view label) override { log.push_back("devtools " + std::string(label)); }

  // Set in order: the path tests show home, then the config, data and cache roots; the fifth is
  // left empty; /srv/here serves as the current folder; and the last maps download to its own
  // folder.
  FolderFacts dirs{"/home/u", "/home/u/.config", "/home/u/.local/share", "/home/u/.cache", "", "/tmp",
                   "/opt/skarvel", "/opt/skarvel/share", "/srv/here", {{"download", "/home/u/Downloads"}}};
  FolderFacts folders() override { return dirs; }

  // Any bytes starting with "PNG" decode to a 2 x 1 picture; a path is
  // read the same way from `files`.
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::optional<ImageData> decode_image(std::span<const std::uint8_t> bytes) override {
    log.push_back("decode " + std::to_string(bytes.size()));
    // Anything shorter than three bytes or not starting with P, N, G fails; GIF, for example, logs
    // decode 3 and returns nothing.
    if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] != 'N' || bytes[2] != 'G') return std::nullopt;
    // PNGX decodes to a 2000 x 1 picture of 8000 bytes, which the image tests expect Builtins to
    // refuse.
    if (bytes.size() > 3 && bytes[3] == 'X') return ImageData{2000, 1, std::vector<std::uint8_t>(8000, 0)};
    return ImageData{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  }
  std::optional<ImageData> load_image(const std::string& path) override {
    log.push_back("load " + path);
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    // The stored bytes are returned as they are, whatever their length.
    return ImageData{2, 1, it->second};
  }

  // Menus drawn, as "<kind>:<id>:<text>[*][!]" lines (checked, disabled), with submenus in brackets.
  static std::string draw(const MenuView& m) {
    // The kind's integer value indexes this array, so the order must match that enumeration.
    static const char* kinds[] = {"menu", "submenu", "text", "check", "separator"};
    // A checked item with id mini and text Mini draws as check:mini:Mini*.
    std::string out = std::string(kinds[static_cast<int>(m.kind)]) + ":" + m.id + ":" + m.text;
    if (m.checked) out += "*";
    if (!m.enabled) out += "!";
    if (!m.accelerator.empty()) out += "=" + m.accelerator;
    // = precedes the accelerator as the desktop got it, and # the icon's size, so a one-pixel icon
    // adds #1x1.
    if (m.icon) out += "#" + std::to_string(m.icon->width) + "x" + std::to_string(m.icon->height);
    if (!m.children.empty()) {
      out += " [";
      // Children are drawn recursively and comma-separated inside brackets, giving the nested tree
      // in one line.
      for (std::size_t i = 0; i < m.children.size(); ++i) out += (i ? ", " : "") + draw(m.children[i]);
      out += "]";
    }
    return out;
  }
  ItemActivated last_activation;
  void popup_menu(std::string_view window, const MenuView& menu, std::optional<Point> at,
                  ItemActivated on_item) override {
    log.push_back("popup " + std::string(window) + (at ? " " + std::to_string(at->x) + "," + std::to_string(at->y) : "") +
                  " " + draw(menu));
    // Only the latest callback is kept, so a test fires the one from the last popup, bar or tray
    // menu.
    last_activation = std::move(on_item);
  }
  void set_menu_bar(std::string_view window, const MenuView* menu, ItemActivated on_item) override {
    log.push_back("bar " + std::string(window) + " " + (menu ? draw(*menu) : "none"));
    // Taking a bar down keeps the earlier callback.
    if (menu) last_activation = std::move(on_item);
  }

  // Tray icons: each records what is asked of it into the host's log.
  struct FakeTray : TrayIcon {
    FakeHost* host;
    std::string id;
    // Destroying a tray is logged, so the tests can see when Builtins lets one go.
    ~FakeTray() override { host->log.push_back("tray " + id + " gone"); }
    void set_icon(const ImageData* icon) override {
      host->log.push_back("tray " + id + " icon " + (icon ? std::to_string(icon->width) : "none"));
    }
    void set_menu(const MenuView* menu, ItemActivated on_item) override {
      host->log.push_back("tray " + id + " menu " + (menu ? draw(*menu) : "none"));
      // Unlike set_menu_bar, this replaces the callback even when menu is null.
      host->last_activation = std::move(on_item);
    }
    void set_tooltip(const std::string& t) override { host->log.push_back("tray " + id + " tooltip " + t); }
    void set_title(const std::string& t) override { host->log.push_back("tray " + id + " title " + t); }
    void set_visible(bool v) override { host->log.push_back("tray " + id + " visible " + (v ? "1" : "0")); }
    void set_menu_on_left_click(bool on) override {
      host->log.push_back("tray " + id + " left-menu " + (on ? "1" : "0"));
    }
  };
  bool tray_available = true;
  std::function<void(const TrayPointer&)> last_pointer;
  std::unique_ptr<TrayIcon> new_tray(TraySettings settings) override {
    // With tray_available false, no tray is made and nothing is logged.
    if (!tray_available) return nullptr;
    log.push_back("tray new " + settings.id + " icon " + (settings.icon ? std::to_string(settings.icon->width) : "none") +
                  " menu " + (settings.menu ? draw(*settings.menu) : "none") + " tooltip " + settings.tooltip + " title " +
                  settings.title + " left-menu " + (settings.menu_on_left_click ? "1" : "0"));
    last_pointer = settings.on_pointer;
    last_activation = settings.on_item;
    // Each tray keeps a plain pointer back to this host, so it must not outlive the FakeHost.
    auto tray = std::make_unique<FakeTray>();
    tray->host = this;
    tray->id = settings.id;
    return tray;
  }
};

// The program's own access rule: the seven windows, local pages only.
inline bool granted(std::string_view command, std::string_view label, bool local) {
  // A page that is not local is refused, whatever the command and window.
  if (!local) return false;
  const auto& table = config::permitted_builtins;
  const auto& windows = config::permitted_windows;
  // Both the command and the window label must appear in the configured lists.
  return std::ranges::find(table, command) != table.end() && std::ranges::find(windows, label) != windows.end();
}

struct Case {
  const char* command;
  Json args;
  Json reply;                    // when the call is answered
  std::vector<std::string> log;  // what the desktop was asked to do
};

struct Rejected {
  const char* command;
  Json args;
};

// Runs each case from `window`: answered with its reply, having asked the
// desktop for exactly its operations.
template <std::size_t N>
void expect_cases(Builtins& calls, FakeHost& host, std::string_view window, const Case (&cases)[N]) {
  for (const auto& c : cases) {
    // Cleared for each case, so the comparison sees only this call's operations.
    host.log.clear();
    const auto result = calls.invoke(window, c.command, c.args);
    // A failure stops the test, since later cases use resource ids that earlier ones made.
    ASSERT_TRUE(result.ok) << c.command << " " << c.args.dump() << ": " << result.error;
    EXPECT_EQ(result.value, c.reply) << c.command << " " << c.args.dump();
    EXPECT_EQ(host.log, c.log) << c.command << " " << c.args.dump();
  }
}

// Each is rejected and asks the desktop for nothing.
template <std::size_t N>
void expect_rejected(Builtins& calls, FakeHost& host, std::string_view window, const Rejected (&cases)[N]) {
  for (const auto& c : cases) {
    host.log.clear();
    const auto result = calls.invoke(window, c.command, c.args);
    EXPECT_FALSE(result.ok) << c.command << " " << c.args.dump();
    // A refused call must leave the desktop untouched.
    EXPECT_EQ(host.log, std::vector<std::string>{}) << c.command << " " << c.args.dump();
  }
}

}  // namespace shell::builtins::testing
