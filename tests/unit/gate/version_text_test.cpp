/*
 * Checks the two version-text functions side by side. is_version_text is a strict check of the
 * text's form: two to four dot-separated parts, each one to six ASCII digits. compare_versions
 * accepts any text and orders it by its numeric parts first, then compares what follows a dash
 * byte by byte.
 */
#include "gate/version_text.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(VersionText, TwoToFourPartsOfOneToSixDigits) {
  for (const char* text : {"0.21.784", "2.7.0", "1.2", "1.2.3.4", "123456.0", "123456.123456.123456.123"}) {
    EXPECT_TRUE(is_version_text(text)) << text;
  }
  // Each refused text breaks one rule: too few or too many parts, an empty part, a sign, a space
  // at either end, a suffix or prefix, a seven-digit part, or digits that are not ASCII.
  for (const char* text : {"", "1", "1.2.3.4.5", "1..2", ".1", "1.", "2.7.0-beta", "v2.7", "1234567.0",
                           "1.2 ", " 1.2", "+1.2", "1.-2", "123456.123456.123456.1234", "١.٢"}) {
    EXPECT_FALSE(is_version_text(text)) << text;
  }
}

TEST(VersionText, NumbersFirstThenSuffixesByteByByte) {
  struct Case {
    std::string a, b;
    std::strong_ordering order;
  };
  const auto less = std::strong_ordering::less, equal = std::strong_ordering::equal,
             greater = std::strong_ordering::greater;
  const Case cases[] = {
      {"2.7.0-beta", "2.7.0", less},
      {"2.7.0", "2.7", equal},
      {"2.7.0-b", "2.7.0-a", greater},
      {"1.10", "1.9", greater},
      {"2.8.0-alpha", "2.7.9", greater},
      {"2.7.0-", "2.7.0", less},               // an empty suffix is still a suffix
      {"2.7.0-a-b", "2.7.0-a", greater},       // a prefix is less
      {"2.7.0-rc.10", "2.7.0-rc.9", less},     // suffixes are bytes, not numbers
      {" 2 .+7", "2.7", equal},                // parts are trimmed and may carry "+"
      {"\u00A02.7\u3000", "2.7", equal},
      {"x.1", "0.1", equal},                   // not a number: 0
      {"18446744073709551616.1", "0.1", equal},  // too large: 0
      {"18446744073709551615", "18446744073709551614", greater},
      {"", "0.0", equal},
      {"+.1", "0.1", equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Every case is also checked in reverse. 0 <=> (c.order <=> 0) turns less into greater and
    // keeps equal, so the reversed call must give the mirrored order.
    EXPECT_EQ(compare_versions(c.b, c.a), 0 <=> (c.order <=> 0)) << c.b << " vs " << c.a;
  }
}
