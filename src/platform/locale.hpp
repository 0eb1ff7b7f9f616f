#pragma once
// The user's interface language, from the POSIX locale, expressed as a
// Windows-style primary language id so one table maps ids to codes.

#include <cstdint>
#include <string_view>

#include "platform/environment.hpp"

// Primary language id of a locale name such as "pt_BR.UTF-8", "de", "C".
// Languages outside the program's table, "C", "POSIX" and empty names give
// English (9).
std::uint16_t langid_from_locale(std::string_view locale);

// The first set one of LC_ALL, LC_MESSAGES, LANG, through langid_from_locale.
std::uint16_t user_ui_langid(const EnvLookup& env = process_env);
