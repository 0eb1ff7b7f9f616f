/*
 * Tests stacking decisions for the program's windows, with each stack listed from bottom to top.
 * windows_to_raise picks the kept windows that have anything above them or that the stack lacks.
 * restacks_needed plans moves so overlays lie directly under a cover window and popups stay above
 * everything. It returns nothing when the order already holds or the cover is absent.
 */
#include "shell/stacking_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Ids = std::vector<std::uint64_t>;

TEST(StackingRules, OnlyKeptWindowsWithAnotherAboveAreRaised) {
  struct Case {
    const char* what;
    Ids stack, kept, raised;
  };
  // A kept window missing from the stack counts as covered, so an empty stack raises every kept
  // window.
  const Case cases[] = {
      {"all kept windows on top, in any order", {1, 2, 10, 12, 11}, {10, 11, 12}, {}},
      {"one window came over them", {1, 10, 11, 2, 12}, {10, 11, 12}, {10, 11}},
      {"an unmapped window above counts too", {10, 11, 12, 3}, {10, 11, 12}, {10, 11, 12}},
      {"a kept window not listed is raised", {1, 10}, {10, 20}, {20}},
      {"nothing kept", {1, 2}, {}, {}},
      {"an empty stack", {}, {10}, {10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::windows_to_raise(c.stack, c.kept), c.raised);
  }
}

// Windows below: 1 and 2 others' (2 the game), 10 and 11 overlays, 20 the
// popup button, 30 the cover (the map panel's frame), 40 a tooltip.
TEST(StackingRules, OverlaysLieUnderTheCoverAndPopupsAboveIt) {
  using shell::Restack;
  struct Case {
    const char* what;
    Ids stack;
    std::uint64_t cover;
    std::vector<Restack> restacks;
  };
  // As the cases show, Restack {w, 30} puts w just under the cover and {w, 0} puts it on top. In
  // the tooltip case only 20 lies under a stranger (40), so {20, 0} alone is needed. With no
  // cover, moving 10 to the top of {1, 10, 2, 11, 20} already leaves 11, 20 and 10 as the top
  // three.
  const Case cases[] = {
      {"no cover: every kept window on top", {1, 10, 2, 11, 20}, 0, {{10, 0}}},
      {"a cover not in the stack covers nothing", {1, 2, 10, 11, 20}, 30, {}},
      {"the cover just shown under the overlays", {1, 2, 10, 11, 20, 30}, 30, {{10, 30}, {11, 30}, {20, 0}}},
      {"the cover mapped under the kept windows", {1, 2, 30, 10, 11, 20}, 30, {{10, 30}, {11, 30}}},
      {"already right", {1, 2, 11, 10, 30, 20}, 30, {}},
      {"an overlay shown again lands on top", {1, 2, 10, 30, 20, 11}, 30, {{11, 30}}},
      {"the game came between an overlay and the cover", {1, 10, 2, 11, 30, 20}, 30, {{10, 30}}},
      {"a tooltip over the panel: only the button goes over it", {1, 2, 10, 11, 30, 20, 40}, 30, {{20, 0}}},
  };
  const Ids overlays{10, 11};
  const Ids popups{20};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shell::restacks_needed(c.stack, {popups, overlays, c.cover}), c.restacks);
  }
}

}  // namespace
