#pragma once
// The installer's hand-over: instalador.ini in the settings folder carries
// the choices made during installation (start with the game, language). It
// is read once, deleted, then applied.

#include <optional>
#include <string>
#include <string_view>

#include "core/settings.hpp"

inline constexpr std::string_view installer_handover_file = "instalador.ini";

struct InstallerChoices {
  std::optional<std::string> lang;  // one of the 13 language codes
  std::optional<bool> auto_game;
};

// Lines split at line feeds (a closing carriage return dropped), key and
// value around the first "=", both trimmed of Unicode white space. `jogo` is
// on only for exactly "1"; `idioma` is a Windows language id. Later lines
// win; other keys and unusable `idioma` values change nothing.
InstallerChoices parse_installer_handover(std::string_view text);

// Reads instalador.ini beside the store's settings.json; a file that is
// missing, unreadable or not UTF-8 is left alone. Otherwise the file is
// deleted and its choices stored (`lang` first, then `autoGame`).
void apply_installer_handover(SettingsStore& store);
