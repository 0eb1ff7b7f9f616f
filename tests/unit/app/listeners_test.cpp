/*
 * Checks the event handlers that track the map panel's open state, the tab bar's presence and the
 * time of the last coordinate update in global atomics, and the later lock-down of webview
 * windows. Since the handlers change process-wide state, the fixture resets it before each test
 * and records each re-emitted label.
 */
#include "app/listeners.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Listeners : public ::testing::Test {
 protected:
  void SetUp() override {
    PANEL_PAGE_OPEN = false;
    LAST_COORD_EVENT_MS = 0;
    TAB_BAR_SEEN = false;
  }
  std::vector<std::string> reemits;
  // Collected in order, so a test can count re-emissions and check their label.
  std::function<void(std::string_view)> reemit = [this](std::string_view label) { reemits.emplace_back(label); };
};

}  // namespace

TEST_F(Listeners, PanelPageReemitsOnlyOnTheRisingEdge) {
  const struct {
    const char* payload;
    bool open;
    std::size_t reemits;
  } steps[] = {
      {R"({"aberto": true, "origem": "tab"})", true, 1},
      {R"({"aberto": true})", true, 1},  // already open: nothing sent again
      {R"({"aberto": false})", false, 1},
      {R"({"aberto": true})", true, 2},
      {R"({"aberto": 1})", false, 2},
      {R"({"aberto": true})", true, 3},
      {"not json", false, 3},
      {R"(["aberto"])", false, 3},
      {"{}", false, 3},
  };
  // Only an object whose aberto is the boolean true opens the panel; 1, malformed text, an array
  // and an empty object close it. A re-emit comes only on a change from closed to open, so three
  // in all.
  for (const auto& step : steps) {
    on_mapajogo_event(step.payload, reemit);
    EXPECT_EQ(PANEL_PAGE_OPEN.load(), step.open) << step.payload;
    EXPECT_EQ(reemits.size(), step.reemits) << step.payload;
  }
  EXPECT_EQ(reemits, std::vector<std::string>(3, "mapajogo"));
}

TEST_F(Listeners, TabBarClearsTheReportFlagsOnRisingEdgesOnly) {
  const struct {
    const char* payload;
    bool seen;
    bool cleared;
  } steps[] = {
      {"true", true, true},        {" true\n", true, false},  {"false", false, false},
      {"\xC2\xA0true\xE3\x80\x80", true, true},              {"True", false, false},
      {"1", false, false},         {"\"true\"", false, false}, {"true", true, true},
      {"tru\xC3", false, false},
  };
  // Both report flags are armed before every step so any clearing shows. They clear only when true
  // arrives while the bar was not seen: the first true clears, the padded true right after does
  // not; blanks are trimmed, but case and quotes are not.
  for (const auto& step : steps) {
    TAB_REPORT_ARMED[0] = true;
    TAB_REPORT_ARMED[1] = true;
    on_tab_jogo_event(step.payload);
    EXPECT_EQ(TAB_BAR_SEEN.load(), step.seen) << step.payload;
    EXPECT_EQ(!TAB_REPORT_ARMED[0] && !TAB_REPORT_ARMED[1], step.cleared) << step.payload;
    EXPECT_EQ(TAB_REPORT_ARMED[0].load(), TAB_REPORT_ARMED[1].load());
  }
}

TEST_F(Listeners, CoordUpdateStoresTheTimeWhateverThePayload) {
  on_coord_update_event(4242);
  EXPECT_EQ(LAST_COORD_EVENT_MS.load(), 4242u);
}

// The predicate says which labels exist; only those are locked, in the order of lock_down_labels,
// and the final loop checks that list never holds abertura.
TEST(LockDown, ExistingWindowsInOrderAndNeverTheGateWindow) {
  std::vector<std::string> locked;
  lock_down_webviews_later(
      [](std::string_view label) { return label != "tabbtn" && label != "mapajogo"; },
      [&](std::string_view label) { locked.emplace_back(label); }, 0);
  EXPECT_EQ(locked, (std::vector<std::string>{"main", "minimap", "coords", "stats"}));
  for (const auto label : lock_down_labels) EXPECT_NE(label, "abertura");
}
