/*
 * Exercises decode_temp_data and parse_temp_data_record. decode_temp_data takes raw file bytes,
 * skips four header bytes, inflates the zlib stream behind them under a size cap and then parses
 * the record. parse_temp_data_record checks the record's layout and value ranges. Every input
 * comes from the fixture, which builds a valid file whose fields or tail length can be varied.
 * Each case therefore changes one thing and expects either refusal or an exact value.
 */
#include <gtest/gtest.h>

#include "live/game_files/temp_data_decode.hpp"
#include "temp_data_fixture.hpp"

namespace {

using fixtures::RecordFields;
using fixtures::temp_data_file;
using live::decode_temp_data;

TEST(TempDataDecode, ReadsTheRecordBehindTheHeaderBytes) {
  RecordFields fields;
  // The explicit length 13 keeps the \x01 and \xff bytes inside the string, so the decoder must
  // drop them itself.
  fields.species = std::string("Ptera\x01\xffnodon", 13);
  const auto record = decode_temp_data(temp_data_file(fields));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->health, 0.8f);
  EXPECT_EQ(record->hunger, 0.5f);
  EXPECT_EQ(record->thirst, 0.25f);
  EXPECT_EQ(record->growth, 0.4567f);
  EXPECT_EQ(record->species, "Pteranodon") << "bytes outside 0x20..0x7e are dropped";
}

TEST(TempDataDecode, BrokenFilesAreRefused) {
  const std::string good = temp_data_file();
  // bare is the record's length with no tail, used below to size tails to exact inflated totals.
  const std::size_t bare = fixtures::record_bytes({.tail = 0}).size();
  std::string wrong_adler = good;
  // Flipping the lowest bit of the last byte changes the Adler-32 trailer.
  wrong_adler.back() = static_cast<char>(wrong_adler.back() ^ 1);
  std::string wrong_header = good;
  // Raising FLG by one leaves CMF × 256 + FLG no longer a multiple of 31.
  wrong_header[5] = static_cast<char>(wrong_header[5] + 1);  // FCHECK no longer divides
  std::string big_window = good;
  big_window[4] = static_cast<char>(0x88);  // CINFO 8: a 64 KiB window
  // CMF 0x88 × 256 = 34 816, which leaves 3 modulo 31, so FLG 28 restores the check. Only the
  // window size is then wrong.
  big_window[5] = static_cast<char>(31 - (0x88 * 256) % 31);
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"7 bytes", good.substr(0, 7)},
      {"truncated stream", good.substr(0, good.size() - 6)},
      {"wrong Adler-32", wrong_adler},
      {"wrong header check", wrong_header},
      {"window over 32 KiB", big_window},
      {"plain bytes", std::string(64, 'x')},
      {"65 537 inflated bytes", temp_data_file(fixtures::record_bytes({.tail = 65537 - bare}))},
  };
  // Sixty-four 'x' bytes fail the header check, because 0x7878 = 30 840 leaves 26 modulo 31. The
  // inflated cap is 65 536 bytes, inclusive: a tail of 65 537 − bare bytes makes the record
  // exactly one byte over.
  for (const auto& c : cases) EXPECT_FALSE(decode_temp_data(c.file)) << c.what;
  EXPECT_TRUE(decode_temp_data(temp_data_file(fixtures::record_bytes({.tail = 65536 - bare}))))
      << "exactly 65 536 inflated bytes";
}

TEST(TempDataDecode, AZipBombStopsAtTheCapWithoutInflatingWhole) {
  // 8 MiB of zeros packs into about 8 KiB: refused as soon as the cap is passed.
  const std::string bomb = temp_data_file(std::string(8u << 20, '\0'));
  // The packed file is under the file limit, so only the inflated cap can refuse it.
  ASSERT_LT(bomb.size(), live::temp_data_file_limit);
  EXPECT_FALSE(decode_temp_data(bomb));
  // substr(4) drops the four header bytes, so the bare zlib stream meets a cap of 1 000 bytes.
  EXPECT_FALSE(live::inflate_zlib_capped(bomb.substr(4), 1000));
}

TEST(TempDataDecode, BytesAfterTheStreamAreIgnored) {
  // Decoding stops at the end of the zlib stream, and bytes after it do not cause a failure.
  EXPECT_TRUE(decode_temp_data(temp_data_file() + "trailing bytes of no concern"));
}

TEST(TempDataDecode, RecordLimits) {
  struct Case {
    const char* what;
    RecordFields fields;
    bool accepted;
    float health;
  } cases[] = {
      {"health 1.005 is shown as 1", {.health = 1.005f}, true, 1.0f},
      {"health -0.01 is shown as 0", {.health = -0.01f}, true, 0.0f},
      {"health -0.02 is refused", {.health = -0.02f}, false, 0},
      {"thirst 1.02 is refused", {.thirst = 1.02f}, false, 0},
      {"a NaN is refused", {.growth = std::bit_cast<float>(0x7fc00000u)}, false, 0},
      {"n = 1 gives an empty species", {.species = "", .n = 1}, true, 0.8f},
      {"n = 0 is refused", {.species = "", .n = 0}, false, 0},
      {"a huge n is refused", {.species = "", .n = 0xffffffff}, false, 0},
      {"n = 64 fits", {.species = std::string(63, 'a')}, true, 0.8f},
      {"n = 65 is refused", {.species = std::string(64, 'a')}, false, 0},
      {"content shorter than n + 24", {.tail = 3}, false, 0},
  };
  // The record is four floats, a u32 n counting the species bytes with the NUL, the species
  // itself, and at least 4 more bytes, n + 24 bytes in all. Values just outside 0..1 (1.005,
  // −0.01) are clamped, while −0.02, 1.02 and NaN are refused. n must be between 1 and 64.
  for (const auto& c : cases) {
    const auto record = live::parse_temp_data_record(fixtures::record_bytes(c.fields));
    ASSERT_EQ(record.has_value(), c.accepted) << c.what;
    if (record) {
      EXPECT_EQ(record->health, c.health) << c.what;
    }
  }
  EXPECT_EQ(live::parse_temp_data_record(fixtures::record_bytes({.species = "", .n = 1}))->species, "");
  // With n = 1 and a tail of 3, the record is 16 + 4 + 1 + 3 = 24 bytes, one short of n + 24 = 25.
  EXPECT_FALSE(live::parse_temp_data_record(fixtures::record_bytes({.species = "", .n = 1, .tail = 3})))
      << "24 bytes is too short";
}

}  // namespace
