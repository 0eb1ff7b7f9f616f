#include "live/map_button/button_loop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/map_button/map_button_state.hpp"
#include "live/overlays/overlay_windows.hpp"

namespace {



struct Desk {
  std::uint64_t now = 10000;
  std::optional<std::uint64_t> fg = 42;
  bool game = true, bar = true, displays = true, visible = false;
  CursorVisibility cursor = CursorVisibility::shown;
  std::uint64_t last_coord = 9000;
  int scans = 0, game_checks = 0, closes = 0;
  std::vector<std::string> log;
  std::vector<bool> tab_jogo;
  std::vector<live::ButtonPlace> placed;
  std::vector<std::string> vis;

  live::ButtonLoopPorts ports() {
    live::ButtonLoopPorts p;
    p.now_ms = [this] { return now; };
    p.foreground_window = [this] { return fg; };
    p.game_in_foreground = [this] {
      ++game_checks;
      return game;
    };
    p.cursor_shown = [this] { return cursor; };
    p.client_rect = [](std::uint64_t) { return std::optional<live::GameRect>(live::GameRect{0, 0, 1920, 1080}); };
    p.scan = [this](const live::GameRect&, double) -> std::optional<live::Rgb> {
      ++scans;
      if (!bar) return std::nullopt;
      return live::Rgb{0x6f, 0xe9, 0xdf};
    };
    p.button_width = [] { return 260.0; };
    p.last_coord_ms = [this] { return last_coord; };
    p.displays_allowed = [this] { return displays; };
    p.emit_tab_jogo = [this](bool on) { tab_jogo.push_back(on); };
    p.log = [this](std::string_view line) { log.emplace_back(line); };
    p.ensure_panel = [] {};
    p.close_panel = [this] { ++closes; };
    p.emit_button_state = [] {};
    p.place = [this](const live::ButtonPlace& b) { placed.push_back(b); };
    p.show = [this] { vis.push_back("show"), visible = true; };
    p.hide_later = [this](std::uint64_t) { vis.push_back("hide"), visible = false; };
    p.button_visible = [this] { return visible; };
    p.hide_now = [this] { vis.push_back("hide now"), visible = false; };
    return p;
  }
};

TEST(ButtonLoop, TwoSightingsShowTheButtonOverTheTabBar) {
  live::PANEL_OPEN = false;
  live::PANEL_CLOSED_MS = 0;
  Desk desk;
  live::ButtonLoop loop;
  const auto ports = desk.ports();
  loop.turn(ports);
  EXPECT_EQ(desk.tab_jogo, std::vector<bool>{false});  // the first turn always announces
  EXPECT_EQ(desk.log, std::vector<std::string>{"tab-jogo=false"});
  EXPECT_TRUE(desk.vis.empty());
  desk.now += 40;
  loop.turn(ports);
  EXPECT_EQ(desk.tab_jogo, (std::vector<bool>{false, true}));
  ASSERT_EQ(desk.placed.size(), 1u);
  EXPECT_EQ(desk.placed[0], (live::ButtonPlace{302, 989, 260, 66}));
  EXPECT_EQ(desk.vis, std::vector<std::string>{"show"});
  // The same place is not set again; the scan runs on every fifth turn only.
  const int scans = desk.scans;
  for (int i = 0; i < 10; ++i) desk.now += 40, loop.turn(ports);
  EXPECT_EQ(desk.placed.size(), 1u);
  EXPECT_EQ(desk.scans - scans, 2);
  EXPECT_EQ(desk.game_checks, 1);  // the foreground never changed
  // Positions stop: after 3 s the button goes.
  desk.now = desk.last_coord + 3001;
  loop.turn(ports);
  EXPECT_EQ(desk.tab_jogo.back(), false);
  EXPECT_EQ(desk.vis.back(), "hide");
}

TEST(ButtonLoop, NoGateNoButtonButTheAnnouncementStillWorks) {
  live::PANEL_OPEN = false;
  Desk desk;
  desk.displays = false;
  live::ButtonLoop loop;
  const auto ports = desk.ports();
  for (int i = 0; i < 3; ++i) desk.now += 40, loop.turn(ports);
  EXPECT_EQ(desk.tab_jogo.back(), true);
  EXPECT_TRUE(desk.vis.empty());
  EXPECT_EQ(live::GAME_RECT.get()->width, 1920);
}

TEST(ButtonLoop, TheGameBackInFrontClosesThePanelOnlyAfterThePanelHadTheFront) {
  live::PANEL_CLOSED_MS = 0;
  Desk desk;
  live::ButtonLoop loop;
  const auto ports = desk.ports();
  loop.turn(ports);
  const auto open_panel = [&] {
    live::PANEL_OPEN = true;
    live::PANEL_FOCUS_SEEN = false;
    live::PANEL_OPENED_MS = desk.now;
  };
  // Opened while the game stays in front; a late focus report says the panel
  // had the focus: the panel stays.
  open_panel();
  live::PANEL_FOCUS_SEEN = true;
  for (int i = 0; i < 20; ++i) desk.now += 40, loop.turn(ports);
  EXPECT_EQ(desk.closes, 0);
  // The panel takes the front, then the player clicks back into the game.
  desk.fg = 77, desk.game = false;
  desk.now += 40, loop.turn(ports);
  desk.fg = 42, desk.game = true;
  desk.now += 40, loop.turn(ports);
  EXPECT_EQ(desk.closes, 1);
  EXPECT_EQ(desk.log.back(), "painel fechado: o jogo voltou para a frente");
  // Opened again: what happened before that opening does not count.
  desk.closes = 0;
  desk.now += 400;
  open_panel();
  live::PANEL_FOCUS_SEEN = true;
  for (int i = 0; i < 20; ++i) desk.now += 40, loop.turn(ports);
  EXPECT_EQ(desk.closes, 0);
  live::PANEL_OPEN = false;
}

TEST(ButtonLoop, ARogueVisibleButtonIsHidden) {
  live::PANEL_OPEN = false;
  live::PANEL_CLOSED_MS = 0;
  Desk desk;
  desk.game = false;
  live::ButtonLoop loop;
  const auto ports = desk.ports();
  desk.visible = true;  // shown by someone else
  for (int i = 0; i < 25; ++i) desk.now += 40, loop.turn(ports);
  EXPECT_EQ(desk.vis, std::vector<std::string>{"hide now"});
  EXPECT_EQ(desk.log.back(), "botao visivel fora do Tab: escondido");
  EXPECT_EQ(desk.scans, 0);  // no capture while the game is not in front
}

}  // namespace

namespace {

// Without the game the loop stops turning; it may only once nothing of the
// button, the panel or the last announcement is left to undo.
TEST(ButtonLoop, RestsOnlyWhenNothingIsLeftToUndo) {
  live::PANEL_OPEN = false;
  live::PANEL_CLOSED_MS = 0;
  Desk desk;
  live::ButtonLoop loop;
  const auto ports = desk.ports();
  EXPECT_FALSE(loop.ready_to_rest(ports)) << "\"tab-jogo\" not announced yet";
  for (int i = 0; i < 2; ++i) desk.now += 40, loop.turn(ports);
  ASSERT_TRUE(loop.shown());
  EXPECT_FALSE(loop.ready_to_rest(ports)) << "the button is up";

  desk.game = false;
  desk.fg = 7;  // the game left the front, then ended
  desk.now += 40, loop.turn(ports);
  ASSERT_FALSE(loop.shown());
  EXPECT_FALSE(loop.ready_to_rest(ports)) << "its hide is still on its way";
  desk.now += 400;
  live::PANEL_OPEN = true;
  EXPECT_FALSE(loop.ready_to_rest(ports)) << "the panel is open";
  live::PANEL_OPEN = false;
  desk.visible = true;  // the late hide never came
  EXPECT_TRUE(loop.ready_to_rest(ports));
  EXPECT_FALSE(desk.visible) << "a stray button is hidden before the rest";
  EXPECT_EQ(desk.log.back(), "botao visivel fora do Tab: escondido");
}

}  // namespace
