#pragma once
// Whether the player wants the program opened with the game, as the launcher
// reads it: the installer's hand-over file decides when it says anything,
// else the settings file.

#include <optional>
#include <string_view>

// instalador.ini: the first line (split at line feeds, trimmed of Unicode
// white space) that begins with "jogo=" decides, on only when it is exactly
// "jogo=1". Nothing when the text is not UTF-8 or has no such line. Stricter
// than the main program's reading of the same file: no blanks around "=",
// and a byte-order mark hides the first line.
std::optional<bool> installer_auto_game(std::string_view text);

// settings.json: on only when the text is one JSON object whose "autoGame"
// is the literal true; anything else, unreadable text included, is off.
bool settings_auto_game(std::string_view text);
