#pragma once
// The interface language: 13 codes, the stored choice in `lang`, and the
// operating system's language when nothing valid is stored.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/settings.hpp"
#include "common/emitter.hpp"

inline constexpr std::array<std::string_view, 13> language_codes{
    "pt-BR", "en", "es", "fr", "de", "ru", "zh-Hans", "pl", "it", "tr", "uk", "ja", "ko"};

// True only for a JSON text equal, byte for byte, to one of the 13 codes.
bool is_language_code(const Json& value);

// The code for a Windows language id, by its primary language (low 10 bits).
std::string_view language_from_langid(std::uint16_t langid);

// The language the pages should speak: the stored code when valid, else
// the system's. Stores nothing.
std::string_view effective_language(const SettingsStore& store, std::uint16_t system_langid);

// Start-up: stores the system's language when `lang` is not a valid code.
void settle_language(SettingsStore& store, std::uint16_t system_langid);

// Tells every page the new language; the result is the shell's.
bool emit_lang_update(Emitter& emitter, std::string_view code);
