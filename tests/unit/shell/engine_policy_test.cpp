#include "shell/engine_policy.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

// The switches are named by the engine's own identifiers: one the engine
// renamed would be skipped without a word, so each must still be known to it.
TEST(EnginePolicy, EverySwitchTheProgramTurnsIsOneTheEngineHas) {
  std::set<std::string> known;
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    known.insert(webkit_feature_get_identifier(webkit_feature_list_get(features, i)));
  }
  webkit_feature_list_unref(features);
  for (const auto id : background_features) EXPECT_TRUE(known.contains(std::string(id))) << id;
  for (const auto id : canvas_gl_features) EXPECT_TRUE(known.contains(std::string(id))) << id;
}
