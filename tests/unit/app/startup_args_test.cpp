/*
 * Tests the start-up argument helpers: the u32 decimal parser, the predecessor ids collected after
 * each --de, the arguments for a relaunch, the game switch, and the ZOR_SEM_ADMIN check with its
 * relaunch decision.
 */
#include "app/startup/args.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "app/startup/startup.hpp"

TEST(StartupArgs, NumberParseAcceptsOnlyPlainDecimalsInRange) {
  // Accepts one leading plus and digits up to 4294967295. Signs alone, minus, hex, spaces, letters
  // and any overflow return nullopt.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"1234", 1234u}, {"+1234", 1234u}, {"0", 0u}, {"4294967295", 4294967295u},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"-5", std::nullopt},
      {"12a", std::nullopt}, {"4294967296", std::nullopt}, {"++1", std::nullopt},
      {" 1", std::nullopt}, {"0x416", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_decimal_u32(text), expected) << text;
}

TEST(StartupArgs, EveryDeTakesTheNextArgumentAndKeepsOnlyUsableIds) {
  using Args = std::vector<std::string>;
  // Each exact --de consumes the next argument, whatever it is. The id is kept only when it parses
  // and lies in 1..2147483647, and a trailing --de with nothing after it adds nothing.
  const std::pair<Args, std::vector<std::int32_t>> cases[] = {
      {{"skarvel", "--de", "+1234"}, {1234}},
      {{"skarvel", "--de", "12", "--de", "34"}, {12, 34}},
      // Unusable ids are consumed: the "--de" after them is not a switch.
      {{"skarvel", "--de", "-5", "--de"}, {}},
      {{"skarvel", "--de", "", "--de", "7"}, {7}},
      {{"skarvel", "--de", "12a"}, {}},
      {{"skarvel", "--de", "4294967296"}, {}},
      // Beyond a Linux process id, and 0 (the own process group).
      {{"skarvel", "--de", "2147483648"}, {}},
      {{"skarvel", "--de", "0"}, {}},
      {{"skarvel", "--de", "2147483647"}, {2147483647}},
      {{"skarvel", "--de"}, {}},
      {{"skarvel", "--DE", "5", "de", "6"}, {}},
      {{"--de", "9"}, {9}},  // the program path is scanned like the rest
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(predecessor_ids(args), expected) << ::testing::PrintToString(args);
  }
}

TEST(StartupArgs, RelaunchPassesTheOwnIdAndOnlyTheGameSwitch) {
  using Args = std::vector<std::string>;
  // The new process gets --de with its own id first, then --com-jogo only if it was present. Every
  // other argument, old --de pairs included, is dropped.
  EXPECT_EQ(relaunch_arguments(4321, Args{"skarvel"}), (Args{"--de", "4321"}));
  EXPECT_EQ(relaunch_arguments(4321, Args{"skarvel", "--x", "--com-jogo", "--de", "9"}),
            (Args{"--de", "4321", "--com-jogo"}));
  EXPECT_TRUE(started_with_game(Args{"skarvel", "--com-jogo"}));
  // Only the exact switch counts; a value suffix or another case does not.
  EXPECT_FALSE(started_with_game(Args{"skarvel", "--com-jogo=1", "--COM-JOGO"}));
}

TEST(StartupElevation, NoElevationSwitchCountsWhenPresentAndUtf8) {
  const auto env_with = [](std::optional<std::string> value) {
    return [value](const char*) { return value; };
  };
  // The variable counts when it is present and valid UTF-8, whatever the value, even empty or 0. A
  // relaunch is asked for with both flags false, and either flag set true stops it.
  EXPECT_FALSE(zor_sem_admin_set(env_with(std::nullopt)));
  EXPECT_TRUE(zor_sem_admin_set(env_with("")));
  EXPECT_TRUE(zor_sem_admin_set(env_with("0")));
  EXPECT_FALSE(zor_sem_admin_set(env_with("\xFF")));
  EXPECT_TRUE(should_relaunch(false, false));
  EXPECT_FALSE(should_relaunch(true, false));
  EXPECT_FALSE(should_relaunch(false, true));
}
