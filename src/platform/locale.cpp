#include "platform/locale.hpp"

#include <array>
#include <utility>

namespace {

constexpr std::uint16_t english = 9;

// ISO 639-1 language to Windows primary language id, for the languages the
// interface speaks; every other language falls back to English.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 13> iso_to_primary{{
    {"zh", 4}, {"de", 7}, {"en", 9}, {"es", 10}, {"fr", 12}, {"it", 16}, {"ja", 17},
    {"ko", 18}, {"pl", 21}, {"pt", 22}, {"ru", 25}, {"tr", 31}, {"uk", 34},
}};

}  // namespace

std::uint16_t langid_from_locale(std::string_view locale) {
  const auto end = locale.find_first_of("_.@-");
  const std::string_view language = locale.substr(0, end);
  for (const auto& [iso, primary] : iso_to_primary) {
    if (language == iso) return primary;
  }
  return english;
}

std::uint16_t user_ui_langid(const EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = env(name);
    if (value && !value->empty()) return langid_from_locale(*value);
  }
  return english;
}
