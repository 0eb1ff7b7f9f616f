#include "shell/keys_at_page.hpp"

#include <gtest/gtest.h>

namespace {

using shell::KeysAtPage;
using shell::KeyStamp;

TEST(KeysAtPage, AKeydownComesBackOnceAndOnlyAsTheSameEvent) {
  KeysAtPage keys;
  const KeyStamp escape{1000, 9};
  EXPECT_FALSE(keys.passing(escape));
  // A repeat of the key is a new event: same key, later time.
  EXPECT_FALSE(keys.passing({1030, 9}));
  // The first comes back unhandled while the window shows: its second pass.
  EXPECT_TRUE(keys.passing(escape));
  // The repeat comes back after the window was hidden.
  EXPECT_TRUE(keys.take_returning({1030, 9}));
  EXPECT_FALSE(keys.take_returning({1030, 9}));
  // A key that never reached the view is not handed to it.
  EXPECT_FALSE(keys.take_returning({2000, 67}));
}

TEST(KeysAtPage, KeepsOnlyTheLatestKeys) {
  KeysAtPage keys;
  for (std::uint32_t t = 0; t < 100; ++t) keys.passing({t, 10});
  EXPECT_FALSE(keys.take_returning({0, 10}));  // handled long ago, never coming back
  EXPECT_TRUE(keys.take_returning({99, 10}));
  keys.clear();
  EXPECT_FALSE(keys.take_returning({98, 10}));
}

}  // namespace
