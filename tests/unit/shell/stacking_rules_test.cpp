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

}  // namespace
