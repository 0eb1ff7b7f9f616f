/*
 * Tests how the language is chosen. A Windows LANGID maps to a supported code, stored codes must
 * match exactly, and the system language is written into the settings only when the stored code is
 * invalid. The code is then sent as the "lang-update" event through an Emitter.
 */
#include "core/lang.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.hpp"

TEST(Language, LangidTableByPrimaryLanguage) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x0416, "pt-BR"}, {0x0816, "pt-BR"}, {0x0404, "zh-Hans"}, {0x0804, "zh-Hans"}, {0x0409, "en"},
      {0x0809, "en"},    {0x0413, "en"},    {0x0422, "uk"},      {1049, "ru"},      {0x0407, "de"},
      {0x040A, "es"},    {0x040C, "fr"},    {0x0410, "it"},      {0x0411, "ja"},    {0x0412, "ko"},
      {0x0415, "pl"},    {0x041F, "tr"},    {0, "en"},           {0xFFFF, "en"},
  };
  // Only the primary language counts, so 0x0416 and 0x0816 both give pt-BR, and IDs with no entry,
  // such as 0x0413, 0 and 0xFFFF, fall back to en.
  for (const auto& [id, code] : cases) EXPECT_EQ(language_from_langid(id), code) << id;
}

TEST(Language, OnlyExactCodesAreValid) {
  for (auto code : language_codes) EXPECT_TRUE(is_language_code(std::string(code)));
  // Matching is exact and case-sensitive, and values that are not strings are rejected too.
  for (const Json& bad : {Json("pt-br"), Json("EN"), Json("zh"), Json(""), Json(5), Json(), Json("en ")}) {
    EXPECT_FALSE(is_language_code(bad)) << bad;
  }
}

TEST(Language, SettleStoresTheSystemLanguageOnlyWhenInvalid) {
  TempDir dir;
  auto store = settings_load(dir.path());
  settings_set_key(*store, "lang", "pt-br");
  // The stored "pt-br" is invalid, so the answer falls back to the system LANGID 0x0419, which is
  // ru.
  EXPECT_EQ(effective_language(*store, 0x0419), "ru");
  EXPECT_EQ(settings_get_path(*store, {"lang"}), "pt-br");  // the reply stores nothing

  settle_language(*store, 0x0419);
  EXPECT_EQ(settings_get_path(*store, {"lang"}), "ru");
  // settle_language saves at once, so the file on disk holds the new code too.
  EXPECT_EQ((*json_parse(slurp(dir / "settings.json")))["lang"], "ru");

  settle_language(*store, 0x0407);  // a valid code stays
  // Once a valid code is stored, a different system LANGID no longer changes the answer.
  EXPECT_EQ(effective_language(*store, 0x0407), "ru");
}

TEST(Language, UpdateEventCarriesTheCodeAsText) {
  struct Recorder : Emitter {
    std::vector<std::pair<std::string, Json>> sent;
    // The recorder keeps each event with its payload and reports success, so the test sees exactly
    // what emit_lang_update sends and returns.
    bool emit(std::string_view event, const Json& payload) override {
      sent.emplace_back(event, payload);
      return true;
    }
  } recorder;
  EXPECT_TRUE(emit_lang_update(recorder, "fr"));
  ASSERT_EQ(recorder.sent.size(), 1u);
  EXPECT_EQ(recorder.sent[0].first, "lang-update");
  // The payload is the bare JSON string, not an object.
  EXPECT_EQ(json_text(recorder.sent[0].second), "\"fr\"");
}
