/*
 * Picks one of the interface's language codes. A valid stored lang wins; otherwise the primary
 * part of the system language id is looked up in a table, and any id not found there gives
 * English.
 */
#include "core/lang.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// Windows primary language id to code; everything else speaks English.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 12> primary_to_code{{
    {4, "zh-Hans"}, {7, "de"}, {10, "es"}, {12, "fr"}, {16, "it"}, {17, "ja"},
    {18, "ko"}, {21, "pl"}, {22, "pt-BR"}, {25, "ru"}, {31, "tr"}, {34, "uk"},
}};

}  // namespace

bool is_language_code(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return std::ranges::find(language_codes, std::string_view(text)) != language_codes.end();
}

std::string_view language_from_langid(std::uint16_t langid) {
  // The mask keeps only the low 10 bits, so higher sublanguage bits do not matter: 0x0416 and
  // 0x0816 both reduce to 22.
  const std::uint16_t primary = langid & 0x3FF;
  for (const auto& [id, code] : primary_to_code) {
    if (id == primary) return code;
  }
  return "en";
}

std::string_view effective_language(const SettingsStore& store, std::uint16_t system_langid) {
  const Json stored = settings_get_path(store, {"lang"});
  if (is_language_code(stored)) {
    // Return the table's own view so it outlives the copy.
    return *std::ranges::find(language_codes, std::string_view(stored.get_ref<const std::string&>()));
  }
  return language_from_langid(system_langid);
}

void settle_language(SettingsStore& store, std::uint16_t system_langid) {
  // Returns early so a valid stored choice is neither rewritten nor saved; otherwise
  // settings_set_key also writes the settings file.
  if (is_language_code(settings_get_path(store, {"lang"}))) return;
  settings_set_key(store, "lang", std::string(language_from_langid(system_langid)));
}

bool emit_lang_update(Emitter& emitter, std::string_view code) {
  return emitter.emit("lang-update", Json(std::string(code)));
}
