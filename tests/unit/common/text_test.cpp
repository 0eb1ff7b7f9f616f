/*
 * Checks the UTF-8 helpers: sanitizing, truncating by code point, decoding to 32-bit values, and
 * trimming Unicode white space. It also checks log_safe, which turns each character that could
 * break or disguise a log line into a space. Sanitize, truncate and decode put U+FFFD in place of
 * ill-formed bytes, while trim leaves those bytes as they are.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

TEST(Utf8, SanitizeReplacesEveryIllFormedSequence) {
  struct Case {
    std::string in, out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"ção 日本 🦖", "ção 日本 🦖"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xC0\xAF", fffd + fffd},               // overlong slash
      {"\xED\xA0\x80", fffd + fffd + fffd},    // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"end\xE2\x82", "end" + fffd + fffd},   // cut short
  };
  // In every bad case here, each byte of the sequence gets its own U+FFFD, so the overlong slash
  // gives two and the value above the range gives four.
  for (const auto& c : cases) EXPECT_EQ(utf8_sanitize(c.in), c.out) << c.in;
}

TEST(Utf8, TruncateCountsScalarValuesNotBytes) {
  // The limit counts code points, so cutting "ação" at 2 keeps "a" plus the two-byte "ç", and two
  // four-byte emoji stay whole.
  EXPECT_EQ(utf8_truncate("ação", 2), "aç");
  EXPECT_EQ(utf8_truncate("🦖🦕x", 2), "🦖🦕");
  EXPECT_EQ(utf8_truncate("abc", 10), "abc");
  EXPECT_EQ(utf8_truncate("abc", 0), "");
  // An invalid byte counts as one code point and comes out replaced.
  EXPECT_EQ(utf8_truncate("a\xFFz", 2), "a\xEF\xBF\xBD");
}

TEST(LogSafe, LineBreaksAndControlsCannotForgeALine) {
  // The line feed becomes a space, so text shaped like a log prefix stays on the same line.
  EXPECT_EQ(log_safe("chave\nd20800 00:00:00Z [ui] falso"), "chave d20800 00:00:00Z [ui] falso");
  // Carriage return, tab, the escape byte and DEL each become one space, while the printable rest
  // of the escape sequence stays.
  EXPECT_EQ(log_safe("a\rb\tc\x1b[0m\x7f"), "a b c [0m ");
  // The two-byte next-line control and the three-byte line separator are replaced as well.
  EXPECT_EQ(log_safe("x\xC2\x85y\xE2\x80\xA8z"), "x y z");
  EXPECT_EQ(log_safe("ordinário ✓"), "ordinário ✓");
  // Bidirectional embeddings, overrides and isolates; their neighbours stay.
  EXPECT_EQ(log_safe("a\u202Ab\u202Ec\u2066d\u2069e\u2029f"), "a b c d e f");
  // Code points right beside the replaced ones pass through unchanged.
  EXPECT_EQ(log_safe("\u2027\u202F\u2065\u206A"), "\u2027\u202F\u2065\u206A");
}

TEST(Utf8, DecodeGivesScalarValuesWithReplacements) {
  EXPECT_EQ(utf8_decode("aç€🦖"), U"aç€🦖");
  EXPECT_EQ(utf8_decode("\u2212" "1"), U"\u2212" "1");
  // The invalid byte and both bytes of the overlong form each decode to U+FFFD.
  EXPECT_EQ(utf8_decode("x\xFF\xC0\xAFy"), U"x\uFFFD\uFFFD\uFFFDy");
  EXPECT_EQ(utf8_decode(""), U"");
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  // Spaces and line breaks, ASCII or Unicode, go from both ends, while the inner space between x
  // and y stays.
  EXPECT_EQ(trim_white_space(" \t\u00A0\u3000x y\u2028\u0085\r\n"), "x y");
  EXPECT_EQ(trim_white_space("\u2000\u200A"), "");
  EXPECT_EQ(trim_white_space("\u200Bx\uFEFF"), "\u200Bx\uFEFF");  // format characters stay
  // The invalid byte is neither trimmed nor replaced, and only the ASCII space after it goes.
  EXPECT_EQ(trim_white_space("\xFF "), "\xFF");
  EXPECT_EQ(trim_white_space(""), "");
}

TEST(UnicodeTrim, TrimsUnicodeWhiteSpaceButNotOtherBytes) {
  EXPECT_EQ(trim_white_space("\t\r\n \xC2\x85x y\xE2\x80\xA8\xE2\x80\x8A"), "x y");
  EXPECT_EQ(trim_white_space(" \xE2\x80\x8B "), "\xE2\x80\x8B");  // zero width space is not white space
  EXPECT_EQ(trim_white_space("\xC0\xA0x"), "\xC0\xA0x");            // overlong blank is not a blank
  // A cut-short three-byte sequence is not white space, so it stays in its raw form.
  EXPECT_EQ(trim_white_space(" \xE2\x80"), "\xE2\x80");
  EXPECT_EQ(trim_white_space("   "), "");
}
