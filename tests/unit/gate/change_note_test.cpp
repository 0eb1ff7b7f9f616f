// A condition repeated by every retry is logged when it begins or changes.
#include "gate/change_note.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ChangeNote, SaysEachChangeOnceAndAgainAfterTheConditionEnded) {
  struct Step {
    const char* current;
    const char* logged;  // nullptr: nothing
  };
  const std::vector<Step> steps{
      {"", nullptr},        {"a", "a"},       {"a", nullptr}, {"b", "b"},
      {"b", nullptr},       {"", nullptr},    {"", nullptr},  {"b", "b"},
  };
  ChangeNote note;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto said = note.note(steps[i].current);
    if (steps[i].logged == nullptr) EXPECT_FALSE(said.has_value()) << "step " << i;
    else EXPECT_EQ(said.value_or("<nothing>"), steps[i].logged) << "step " << i;
  }
}

}  // namespace
