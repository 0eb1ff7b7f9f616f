/*
 * Tests the tray's menu and icon handlers with a Recorder. Its TrayActions turn each exit, show,
 * display switch and auto-start call into one text line. Menu ids are dispatched against a
 * SettingsStore built from in-memory settings, and icon events decide whether the main window is
 * shown.
 */
#include "app/tray/tray_actions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every action as one line of text.
struct Recorder {
  std::vector<std::string> calls;
  // The lambdas capture this, so the returned actions must not outlive the recorder.
  tray::TrayActions actions() {
    return {
        [this](int code) { calls.push_back("exit " + std::to_string(code)); },
        [this] { calls.push_back("show"); },
        [this](std::string_view id, bool on) {
          calls.push_back("display " + std::string(id) + (on ? " on" : " off"));
        },
        [this](bool on) { calls.push_back(on ? "auto on" : "auto off"); },
    };
  }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(TrayActions, MenuClicksDispatchByItemId) {
  // A display item flips the current state and reads anything but false as shown. com_jogo on a
  // non-boolean turns auto on, and the two preset items set all three overlays in order. Ids must
  // match exactly: a case change, a trailing space, the title item or an empty id gives no call.
  const Json settings{{"displays", {{"minimap", false}, {"coords", 1}}}, {"autoGame", "sim"}};
  const struct {
    const char* id;
    Calls expected;
  } cases[] = {
      {"sair", {"exit 0"}},
      {"abrir", {"show"}},
      {"d_minimap", {"display minimap on"}},    // was false
      {"d_coords", {"display coords off"}},     // 1 counts as shown
      {"d_stats", {"display stats off"}},       // missing counts as shown
      {"com_jogo", {"auto on"}},                // not a boolean
      {"so_minimapa", {"display minimap on", "display coords off", "display stats off"}},
      {"mostrar_tudo", {"display minimap on", "display coords on", "display stats on"}},
      {"titulo", {}},
      {"SAIR", {}},
      {"sair ", {}},
      {"", {}},
  };
  SettingsStore store("/nonexistent/settings.json", settings);
  for (const auto& c : cases) {
    Recorder recorder;
    tray::handle_tray_menu(store, recorder.actions(), c.id);
    EXPECT_EQ(recorder.calls, c.expected) << c.id;
  }
}

TEST(TrayActions, StartWithTheGameInvertsABoolean) {
  for (const bool stored : {true, false}) {
    // A stored boolean is inverted: true sends auto off and false sends auto on.
    SettingsStore store("/nonexistent/settings.json", Json{{"autoGame", stored}});
    Recorder recorder;
    tray::handle_tray_menu(store, recorder.actions(), "com_jogo");
    EXPECT_EQ(recorder.calls, Calls{stored ? "auto off" : "auto on"});
  }
}

TEST(TrayActions, OnlyLeftReleaseAndLeftDoubleClickOpenTheWindow) {
  using tray::ButtonState;
  using tray::IconEventKind;
  using tray::MouseButton;
  const struct {
    tray::IconEvent event;
    bool shows;
  } cases[] = {
      {{IconEventKind::click, MouseButton::left, ButtonState::up}, true},
      {{IconEventKind::double_click, MouseButton::left, ButtonState::up}, true},
      {{IconEventKind::click, MouseButton::left, ButtonState::down}, false},
      {{IconEventKind::click, MouseButton::right, ButtonState::up}, false},
      {{IconEventKind::click, MouseButton::middle, ButtonState::up}, false},
      {{IconEventKind::double_click, MouseButton::right, ButtonState::up}, false},
      {{IconEventKind::enter, MouseButton::left, ButtonState::up}, false},
      {{IconEventKind::move, MouseButton::left, ButtonState::up}, false},
      {{IconEventKind::leave, MouseButton::left, ButtonState::up}, false},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    tray::on_tray_icon_event(recorder.actions(), c.event);
    EXPECT_EQ(recorder.calls.size(), c.shows ? 1u : 0u);
  }
}
