/*
 * Reads the two files that tell the launcher whether to start with the game, and refuses any text
 * that is not valid UTF-8.
 */
#include "launcher/launch_option.hpp"

#include "common/json.hpp"
#include "common/text.hpp"

std::optional<bool> installer_auto_game(std::string_view text) {
  // A text the sanitizer would change is not valid UTF-8 and is refused.
  if (utf8_sanitize(text) != text) return std::nullopt;
  for (;;) {
    const auto end = text.find('\n');
    const auto line = trim_white_space(text.substr(0, end));
    // The first jogo= line decides even when later lines say otherwise. For example, "jogo=true"
    // and "jogo=1x" both count as off.
    if (line.starts_with("jogo=")) return line == "jogo=1";
    if (end == std::string_view::npos) return std::nullopt;
    text.remove_prefix(end + 1);
  }
}

bool settings_auto_game(std::string_view text) {
  if (utf8_sanitize(text) != text) return false;
  // Read as the main program reads its own file: a byte-order mark makes it invalid.
  const auto parsed = json_parse_no_bom(text);
  if (!parsed || !parsed->is_object()) return false;
  const auto found = parsed->find("autoGame");
  return found != parsed->end() && found->is_boolean() && found->get<bool>();
}
