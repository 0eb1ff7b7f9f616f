/*
 * Drives the map panel's toggle, close and window-event handlers against a fake window that
 * records every request as a string. Delayed work waits until the test calls `run_later`, so a
 * case can act between a close and its deferred hide. The handlers read and write the shared
 * `PANEL_*` globals, so `SetUp` puts these back before each case, and cases assert on them
 * directly.
 */
#include "live/map_button/map_panel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/map_button/map_button_state.hpp"

namespace {

// Records what the panel asks of its window; delayed work waits for run_later().
struct FakePanel final : live::PanelWindow {
  // Each request as readable text, such as "place 1352x862" or "log ...", for `saw` to search.
  std::vector<std::string> calls;
  std::vector<Json> emitted;
  // Work handed to `after`; it never runs on its own.
  std::vector<std::function<void()>> pending;
  // What `ensure` reports, so a case can make window creation fail.
  bool builds = true;

  bool ensure() override {
    calls.push_back("ensure");
    return builds;
  }
  double scale() override { return 1; }
  void place(const live::PanelRect& r) override {
    calls.push_back("place " + std::to_string(r.width) + "x" + std::to_string(r.height));
  }
  void set_webview_visible(bool on) override { calls.push_back(on ? "webview on" : "webview off"); }
  void emit(const Json& payload) override { emitted.push_back(payload); }
  void show_and_focus() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void raise_button() override { calls.push_back("raise"); }
  void refocus_game() override { calls.push_back("refocus"); }
  void emit_button_state() override { calls.push_back("state"); }
  void log(std::string_view line) override { calls.push_back("log " + std::string(line)); }
  // The delay is ignored: order, not time, decides when held work runs.
  void after(unsigned, std::function<void()> work) override { pending.push_back(std::move(work)); }
  // Takes the batch out before running it, so work queued by that batch waits for the next call
  // instead of growing the vector being looped over.
  void run_later() {
    auto work = std::move(pending);
    pending.clear();
    for (auto& w : work) w();
  }
  bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

class MapPanel : public ::testing::Test {
 protected:
  // The globals outlive each case, so a panel left open or a debounce left armed would change the
  // next one.
  void SetUp() override {
    live::PANEL_OPEN = false;
    live::PANEL_BLUR_CLOSE_MS = 0;
    live::PANEL_FOCUS_SEEN = false;
  }
  // The leading true is the displays gate (one case below clears `displays_allowed`); 260 and 16
  // are the width and margin used in the rule tests.
  live::PanelInputs at(std::uint64_t now, std::optional<live::GameRect> game = live::GameRect{0, 0, 1920, 1080}) {
    return {true, game, 260, 16, now};
  }
  FakePanel panel;
};

// The origin is the button's centre taken from the panel's corner: the button at 302,989 sized
// 260x66 has its centre at 432,1022, and the panel sits at 284,109.
TEST_F(MapPanel, OpensPlacedWithTheButtonsCentreAsOrigin) {
  live::toggle_map_panel(panel, at(1000));
  EXPECT_TRUE(live::PANEL_OPEN);
  EXPECT_EQ(live::PANEL_OPENED_MS, 1000u);
  EXPECT_TRUE(panel.saw("place 1352x862"));
  EXPECT_TRUE(panel.saw("show"));
  ASSERT_EQ(panel.emitted.size(), 1u);
  EXPECT_EQ(panel.emitted[0], (Json{{"aberto", true}, {"origem", {432 - 284, 1022 - 109}}}));
  EXPECT_TRUE(panel.saw("log painel aberto pelo botao"));

  // A small game still opens, without an origin.
  live::PANEL_OPEN = false;
  // A 300x150 game still gets a panel, but its origin goes out as null.
  live::toggle_map_panel(panel, at(5000, live::GameRect{0, 0, 300, 150}));
  EXPECT_EQ(panel.emitted.back()["origem"], nullptr);
}

// Three refusals, one per call: closed gate, no game rect, window that cannot be built. Only the
// last two are checked through their log lines.
TEST_F(MapPanel, RefusesWithoutGateGameOrWindow) {
  live::PanelInputs closed_gate = at(1000);
  closed_gate.displays_allowed = false;
  live::toggle_map_panel(panel, closed_gate);
  live::toggle_map_panel(panel, at(1000, std::nullopt));
  panel.builds = false;
  live::toggle_map_panel(panel, at(1000));
  EXPECT_FALSE(live::PANEL_OPEN);
  EXPECT_TRUE(panel.saw("log painel: sem retangulo do jogo"));
  EXPECT_TRUE(panel.saw("log painel: nao deu para criar"));
}

// The close by button asks for the game's focus back; the blur that follows must not arm the
// debounce, and the hide comes only from the delayed work.
TEST_F(MapPanel, ButtonClickClosesAnOpenPanelAndRefocusesTheGame) {
  live::toggle_map_panel(panel, at(1000));
  live::on_panel_window_event(panel, live::PanelEvent::focused, 1010);
  live::toggle_map_panel(panel, at(2000));
  EXPECT_FALSE(live::PANEL_OPEN);
  EXPECT_TRUE(panel.saw("refocus"));
  EXPECT_TRUE(panel.saw("log painel fechado pelo botao"));
  EXPECT_EQ(panel.emitted.back(), (Json{{"aberto", false}}));
  // The focus leaving afterwards neither closes again nor arms the debounce.
  live::on_panel_window_event(panel, live::PanelEvent::unfocused, 2001);
  EXPECT_EQ(live::PANEL_BLUR_CLOSE_MS, 0u);
  panel.run_later();
  EXPECT_TRUE(panel.saw("hide"));
}

// A blur that arrives before any focus leaves the panel open. The blur at 3000 closes without
// refocusing and arms the debounce: a click at 3299 is dropped, one at 3300 opens.
TEST_F(MapPanel, ClickOutsideClosesAndDebouncesTheNextClick) {
  live::toggle_map_panel(panel, at(1000));
  // Focus lost before it ever arrived does not close.
  live::on_panel_window_event(panel, live::PanelEvent::unfocused, 1005);
  EXPECT_TRUE(live::PANEL_OPEN);
  live::on_panel_window_event(panel, live::PanelEvent::focused, 1010);
  live::on_panel_window_event(panel, live::PanelEvent::unfocused, 3000);
  EXPECT_FALSE(live::PANEL_OPEN);
  EXPECT_FALSE(panel.saw("refocus"));
  EXPECT_TRUE(panel.saw("log painel fechado: clique fora"));
  live::toggle_map_panel(panel, at(3299));
  EXPECT_FALSE(live::PANEL_OPEN);
  live::toggle_map_panel(panel, at(3300));
  EXPECT_TRUE(live::PANEL_OPEN);
}

// The close at 1100 queues a hide; the reopen at 1150 comes first, so the queued hide must not
// hide the panel that is open again.
TEST_F(MapPanel, ReopeningWithinTheHideDelayKeepsItShown) {
  live::toggle_map_panel(panel, at(1000));
  live::close_map_panel(panel, false, 1100);
  live::toggle_map_panel(panel, at(1150));
  panel.run_later();
  EXPECT_FALSE(panel.saw("hide"));
  EXPECT_TRUE(live::PANEL_OPEN);
}

// The handler returns true for the close request while closing the panel itself; a second close
// right after sends nothing.
TEST_F(MapPanel, CloseRequestIsRefusedAndClosesThePanel) {
  live::toggle_map_panel(panel, at(1000));
  EXPECT_TRUE(live::on_panel_window_event(panel, live::PanelEvent::close_requested, 1200));
  EXPECT_FALSE(live::PANEL_OPEN);
  EXPECT_TRUE(panel.saw("refocus"));
  // Only one caller closes.
  const auto emitted = panel.emitted.size();
  live::close_map_panel(panel, true, 1300);
  EXPECT_EQ(panel.emitted.size(), emitted);
}

}  // namespace
