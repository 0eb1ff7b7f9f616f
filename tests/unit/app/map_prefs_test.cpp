/*
 * Checks how the map preferences under mapPrefs are read with defaults and clamps, merged from
 * patches member by member, saved to settings.json and sent as a map-prefs event. A recording
 * emitter captures each event, and each test starts from an empty store in a temporary folder of
 * its own.
 */
#include "app/map_prefs.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

// Records every event instead of sending it and reports success, so tests can compare what was
// sent with what was returned.
struct RecordingEmitter : Emitter {
  std::vector<std::pair<std::string, Json>> sent;
  bool emit(std::string_view event, const Json& payload) override {
    sent.emplace_back(event, payload);
    return true;
  }
};

struct MapPrefsTest : ::testing::Test {
  TempDir dir;
  std::shared_ptr<SettingsStore> store = settings_load(dir.path());
  RecordingEmitter emitter;

  void store_prefs(const char* json) { settings_set_key(*store, "mapPrefs", Json::parse(json)); }
  // Reads the file back from disk, to show that a change was saved and not only held in memory.
  Json saved_file() { return Json::parse(slurp(dir / "settings.json"))["mapPrefs"]; }
};

// The full default object in the key order json_text prints; a read returns exactly this when
// nothing usable is stored.
constexpr const char* defaults =
    R"({"agua":false,"checkpoint":null,"efeito":"melhorado","girar":false,"mmZoom":0.045,"nomes":false,"offX":0.0,"offY":0.0,"pois":false,"zonas":false})";

// An absent value, an array and a null under mapPrefs all fall back to the full defaults.
TEST_F(MapPrefsTest, ReadServesDefaultsForMissingOrUnusableMembers) {
  EXPECT_EQ(json_text(map_prefs_read(*store)), defaults);
  store_prefs("[1,2]");
  EXPECT_EQ(json_text(map_prefs_read(*store)), defaults);
  settings_set_key(*store, "mapPrefs", nullptr);
  EXPECT_EQ(json_text(map_prefs_read(*store)), defaults);

  // Bad members fall back one by one: agua 1 is no boolean, offY "1" no number, efeito Tema is
  // refused, a checkpoint with a string y is dropped, and unknown members are not served.
  store_prefs(R"({"agua":1,"girar":true,"efeito":"Tema","offX":7,"offY":"1","extra":5,
                  "checkpoint":{"x":10,"y":"20"}})");
  Json read = map_prefs_read(*store);
  EXPECT_EQ(read["agua"], false);
  EXPECT_EQ(read["girar"], true);
  EXPECT_EQ(read["efeito"], "melhorado");
  EXPECT_EQ(json_text(read["offX"]), "7.0");  // the limit of 5 is for patches only
  EXPECT_EQ(read["offY"], 0.0);
  EXPECT_EQ(read["checkpoint"], nullptr);
  EXPECT_FALSE(read.contains("extra"));
}

TEST_F(MapPrefsTest, ReadClampsTheZoom) {
  // mmZoom is clamped to 0.006 through 0.2, so 1 gives 0.2 and 0.001 gives 0.006; a string gives
  // the default 0.045.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"mmZoom":1})", "0.2"}, {R"({"mmZoom":0.001})", "0.006"}, {R"({"mmZoom":"0.1"})", "0.045"},
      {R"({"mmZoom":0.1})", "0.1"}};
  for (const auto& [stored, served] : cases) {
    store_prefs(stored);
    EXPECT_EQ(json_text(map_prefs_read(*store)["mmZoom"]), served) << stored;
  }
}

TEST_F(MapPrefsTest, PatchMembersAreCheckedOneByOne) {
  struct Case {
    const char* patch;
    const char* member;
    const char* result;
  };
  // Offsets beyond 5 in size are refused, not clamped, leaving the default 0.0, while -4.25
  // passes; mmZoom 0 is clamped to 0.006 but a boolean gives the default; efeito takes tema only
  // in lower case; the string "true" is no boolean.
  const Case cases[] = {
      {R"({"offX":5})", "offX", "5.0"},          {R"({"offX":-5.5})", "offX", "0.0"},
      {R"({"offY":"2"})", "offY", "0.0"},        {R"({"offY":-4.25})", "offY", "-4.25"},
      {R"({"mmZoom":0})", "mmZoom", "0.006"},    {R"({"mmZoom":true})", "mmZoom", "0.045"},
      {R"({"efeito":"tema"})", "efeito", "\"tema\""}, {R"({"efeito":"Tema"})", "efeito", "\"melhorado\""},
      {R"({"nomes":true})", "nomes", "true"},    {R"({"pois":"true"})", "pois", "false"},
  };
  for (const auto& tc : cases) {
    // Clearing mapPrefs first makes each case start from the defaults.
    settings_set_key(*store, "mapPrefs", nullptr);
    const Json merged = map_prefs_update(*store, emitter, Json::parse(tc.patch));
    EXPECT_EQ(json_text(merged[tc.member]), tc.result) << tc.patch;
  }
  // An invalid member does not spoil the valid ones beside it.
  const Json merged = map_prefs_update(*store, emitter, Json::parse(R"({"offX":9,"zonas":true})"));
  EXPECT_EQ(merged["zonas"], true);
}

TEST_F(MapPrefsTest, UpdateStoresRepliesAndSendsTheSameObject) {
  // Stored members outside the known set vanish on update and the unknown patch member is ignored;
  // the reply, the saved file and the single event all hold the same object.
  store_prefs(R"({"offX":1.5,"stale":true})");
  const Json merged = map_prefs_update(*store, emitter, Json::parse(R"({"agua":true,"unknown":1})"));
  EXPECT_EQ(merged["offX"], 1.5);
  EXPECT_EQ(merged["agua"], true);
  EXPECT_EQ(saved_file(), merged);  // stale member dropped, served defaults written
  ASSERT_EQ(emitter.sent.size(), 1u);
  EXPECT_EQ(emitter.sent[0].first, "map-prefs");
  EXPECT_EQ(emitter.sent[0].second, merged);
}

TEST_F(MapPrefsTest, NonObjectPatchesStillStoreAndSendTheNormalisedObject) {
  store_prefs(R"({"mmZoom":3})");
  // Patches that are not objects change no member but still save the normalised object, here the
  // stored mmZoom 3 clamped to 0.2, and send one event.
  for (const char* patch : {"null", "[1]", "4"}) {
    emitter.sent.clear();
    const Json merged = map_prefs_update(*store, emitter, Json::parse(patch));
    EXPECT_EQ(merged["mmZoom"], 0.2) << patch;
    EXPECT_EQ(saved_file()["mmZoom"], 0.2);
    EXPECT_EQ(emitter.sent.size(), 1u);
  }
}

TEST_F(MapPrefsTest, CheckpointIsKeptAsSentThenServedAsTwoFloats) {
  // A checkpoint is stored as sent, nome included, and returned and sent that way; a later read
  // serves only x and y, as floats.
  const Json merged =
      map_prefs_update(*store, emitter, Json::parse(R"({"checkpoint":{"x":10,"y":20,"nome":"ninho"}})"));
  EXPECT_EQ(json_text(merged["checkpoint"]), R"({"nome":"ninho","x":10,"y":20})");
  EXPECT_EQ(json_text(emitter.sent.back().second["checkpoint"]), R"({"nome":"ninho","x":10,"y":20})");
  EXPECT_EQ(json_text(map_prefs_read(*store)["checkpoint"]), R"({"x":10.0,"y":20.0})");

  map_prefs_update(*store, emitter, Json::parse(R"({"girar":true})"));
  EXPECT_NE(map_prefs_read(*store)["checkpoint"], nullptr) << "a patch without checkpoint keeps it";
  // A checkpoint missing y, a null and a string each clear it; a valid one is stored first every
  // time so each clearing shows.
  for (const char* clear : {R"({"checkpoint":{"x":10}})", R"({"checkpoint":null})", R"({"checkpoint":"a"})"}) {
    map_prefs_update(*store, emitter, Json::parse(R"({"checkpoint":{"x":1,"y":2}})"));
    EXPECT_EQ(map_prefs_update(*store, emitter, Json::parse(clear))["checkpoint"], nullptr) << clear;
  }
}

TEST_F(MapPrefsTest, RotationToggleFlipsGirarEachTime) {
  // Each toggle flips girar, saves it and sends one event.
  EXPECT_EQ(toggle_map_rotation(*store, emitter)["girar"], true);
  EXPECT_EQ(saved_file()["girar"], true);
  EXPECT_EQ(toggle_map_rotation(*store, emitter)["girar"], false);
  EXPECT_EQ(emitter.sent.size(), 2u);
}

}  // namespace
