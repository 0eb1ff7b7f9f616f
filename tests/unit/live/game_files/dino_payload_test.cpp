/*
 * Checks the pure helpers that turn a decoded TempData record into what the app shows: FILETIME
 * ticks converted to Unix milliseconds, the server name taken from a file name, the staleness
 * limit, the bounds for learning a write interval, and the JSON payloads and log line built from a
 * record. Each case compares exact output, so the key order and float formatting in the dumps are
 * part of what is checked.
 */
#include <gtest/gtest.h>

#include "live/game_files/dino_payload.hpp"

namespace {

using namespace live;

TEST(DinoPayload, FiletimeToUnixMilliseconds) {
  // 116 444 736 000 000 000 ticks of 100 ns is the Unix epoch in FILETIME terms. Any time at or
  // before it gives 0, including negative input.
  EXPECT_EQ(filetime_to_unix_ms(-1), 0u);
  EXPECT_EQ(filetime_to_unix_ms(116'444'735'999'999'999), 0u);
  EXPECT_EQ(filetime_to_unix_ms(116'444'736'000'000'000), 0u);
  // 19 999 ticks past the epoch are 1.9999 ms, and the result is truncated to 1.
  EXPECT_EQ(filetime_to_unix_ms(116'444'736'000'019'999), 1u) << "rounded down";
  // 133 000 000 000 000 000 minus the epoch is 16 555 264 000 000 000 ticks. At 10 000 ticks per
  // ms that is 1 655 526 400 000.
  EXPECT_EQ(filetime_to_unix_ms(133'000'000'000'000'000), 1'655'526'400'000u);
}

TEST(DinoPayload, ServerNameFromTheFileName) {
  struct Case {
    std::string_view file, server;
  } cases[] = {
      {"TempData_Official_EU_1.bin", "Official EU 1"},
      {"TempData_TempData_X_.bin.bin", "X"},
      {"TempData_.bin", ""},
      {"TempData_\xc2\xa0 Ilha\t\x1b[31m_\x7f\xc2\x85.bin", "Ilha[31m"},
      {"TempData_Caf\xe9_1.bin", "Caf\xef\xbf\xbd 1"},
      {"TempData_<b>x</b>.bin", "<b>x</b>"},
  };
  // The cases show the naming rules. The TempData_ prefix and the .bin suffix are stripped even
  // when repeated, underscores become spaces, and control bytes (tab, ESC, DEL, NEL) are dropped.
  // Blanks, including Unicode ones, are trimmed at the ends, an invalid UTF-8 byte becomes the
  // replacement character, and markup is kept as plain text.
  for (const auto& c : cases) EXPECT_EQ(server_name_from_file_name(c.file), c.server) << c.file;
  EXPECT_TRUE(is_temp_data_file_name("TempData_.bin"));
  // The prefix and suffix match only in their exact case.
  EXPECT_FALSE(is_temp_data_file_name("tempdata_x.bin"));
  EXPECT_FALSE(is_temp_data_file_name("TempData_x.BIN"));
}

TEST(DinoPayload, StalenessAndIntervalLearningBounds) {
  // The limit is 2.5 times the interval, rounded down, so 300 001 gives 750 002. It is never below
  // 180 000, even though 15 000 × 2.5 would be 37 500.
  EXPECT_EQ(staleness_limit_ms(99'000), 247'500u);
  EXPECT_EQ(staleness_limit_ms(15'000), 180'000u);
  EXPECT_EQ(staleness_limit_ms(300'001), 750'002u);
  // Only intervals from 15 000 to 300 000 ms, both ends included, can be learned.
  EXPECT_FALSE(learnable_interval(14'999));
  EXPECT_TRUE(learnable_interval(15'000));
  EXPECT_TRUE(learnable_interval(300'000));
  EXPECT_FALSE(learnable_interval(300'001));
}

TEST(DinoPayload, FilePayloadAndLogLine) {
  const TempDataRecord record{0.0f, 0.5f, 0.25f, 0.4567f, "Stego"};
  // The arguments fill lidoEm 1000, agora 2000, intervaloMs 99 000 and intervaloMedido false.
  // Health 0 makes "dead" true.
  const Json payload = dino_file_payload({record, "EU 1", 1000, 2000, 99'000, false});
  // Keys come out sorted. The float 0.4567f, widened to double, prints as 0.45669999718666077,
  // while 0.5 and 0.25 print exactly.
  EXPECT_EQ(payload.dump(),
            R"({"agora":2000,"dead":true,"intervaloMedido":false,"intervaloMs":99000,"lidoEm":1000,)"
            R"("server":"EU 1","spawned":true,"species":"Stego","stats":[)"
            R"({"color":"#6fe9df","key":"growth","value":0.45669999718666077},)"
            R"({"color":"#ef4444","key":"health","value":0.0},)"
            R"({"color":"#f59e0b","key":"hunger","value":0.5},)"
            R"({"color":"#38bdf8","key":"thirst","value":0.25}]})");
  EXPECT_EQ(no_dino_payload("semDino").dump(), R"({"motivo":"semDino","noDino":true,"stats":[]})");
  // Growth 0.4567 becomes 45.67% and health 1.0 becomes 100%. With no interval, intervalo=0s is
  // logged.
  EXPECT_EQ(new_status_log_line(0, {1.0f, 0, 0, 0.4567f, "Stego"}),
            "status novo: intervalo=0s especie=Stego cresc=45.67% vida=100%");
}

}  // namespace
