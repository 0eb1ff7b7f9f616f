/*
 * Tests how the helper reads its command line and its token. parse_helper_args needs at least
 * three arguments: port, 32-character token and parent. It refuses a bad port or token, while a
 * bad parent becomes 0 and extra arguments are ignored. decode_token_text turns the 32 characters
 * into 16 bytes, one pair at a time. token_line accepts a token read as one line.
 */
#include "helper/helper_args.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::string token32 = "00112233445566778899aabbccddeeff";

// The braced lists become views into string literals and constants, which outlive each call.
std::optional<HelperArgs> parse(std::vector<std::string_view> args) { return parse_helper_args(args); }

TEST(HelperArgs, EndsOnMissingArgumentsBadPortOrTokenLength) {
  const std::string t31 = token32.substr(1);
  const std::string t33 = token32 + "0";
  const std::vector<std::vector<std::string_view>> refused{
      {}, {"5000"}, {"5000", token32},                       // fewer than three
      {"70000", token32, "1"}, {"12a", token32, "1"},         // port out of range / not digits
      {"", token32, "1"}, {"+", token32, "1"}, {"-1", token32, "1"},
      {"5000", t31, "1"}, {"5000", t33, "1"}, {"5000", "", "1"},
  };
  // Each refused list is labelled by its first argument, or by empty text when it has none.
  for (const auto& args : refused) EXPECT_FALSE(parse(args)) << (args.empty() ? "" : args[0]);
}

TEST(HelperArgs, AcceptsPlusSignStandardInputTokenAndBadParentAsZero) {
  struct Case {
    std::vector<std::string_view> args;
    std::uint16_t port;
    std::uint32_t parent;
  };
  const std::vector<Case> cases{
      {{"+5000", token32, "42"}, 5000, 42},
      {{"65535", "-", "4294967295"}, 65535, 4294967295u},
      {{"0", token32, "abc"}, 0, 0},
      {{"1", token32, "4294967296"}, 1, 0},  // too large: no parent watch
      {{"1", token32, "7", "extra"}, 1, 7},
  };
  for (const auto& c : cases) {
    const auto args = parse(c.args);
    ASSERT_TRUE(args) << c.args[0];
    EXPECT_EQ(args->port, c.port);
    EXPECT_EQ(args->parent, c.parent);
    // The token comes back as the same text, not decoded.
    EXPECT_EQ(args->token, c.args[1]);
  }
}

TEST(HelperArgs, TokenPairsDecodeOneByOne) {
  // Upper and lower case decode alike. Pair 5 is "55", pair 10 "AA" and pair 15 "ff".
  const auto plain = decode_token_text("00112233445566778899AAbbCCddEEff");
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)[0], 0x00);
  EXPECT_EQ((*plain)[5], 0x55);
  EXPECT_EQ((*plain)[10], 0xaa);
  EXPECT_EQ((*plain)[15], 0xff);

  // A pair that is not two hex digits gives 0; "+" and a digit gives the digit.
  const auto odd = decode_token_text("zz+f-5+z++1g" + std::string(20, '1'));
  ASSERT_TRUE(odd);
  EXPECT_EQ((*odd)[0], 0);
  EXPECT_EQ((*odd)[1], 15);
  EXPECT_EQ((*odd)[2], 0);
  EXPECT_EQ((*odd)[3], 0);
  EXPECT_EQ((*odd)[4], 0);
  EXPECT_EQ((*odd)[5], 0);
  EXPECT_EQ((*odd)[6], 0x11);

  // 30 characters are refused. So is a 32-byte text that begins with a two-byte non-ASCII
  // character.
  EXPECT_FALSE(decode_token_text(token32.substr(2)));
  EXPECT_FALSE(decode_token_text("\xc3\xa9" + token32.substr(2)));  // not ASCII
}

TEST(HelperArgs, TokenLineIsThirtyTwoCharactersAndAnOptionalLineFeed) {
  // One trailing line feed is dropped. A second line feed, a 33rd character or an empty line is
  // refused.
  EXPECT_EQ(token_line(token32 + "\n"), token32);
  EXPECT_EQ(token_line(token32), token32);
  EXPECT_FALSE(token_line(token32 + "\n\n"));
  EXPECT_FALSE(token_line(token32 + "0\n"));
  EXPECT_FALSE(token_line(""));
}

}  // namespace
