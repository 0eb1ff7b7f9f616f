/*
 * Applies the installer's choices file to the settings. apply_installer_handover reads and checks
 * the file, deletes it, then passes its text to parse_installer_handover. Only the keys the text
 * actually set are stored.
 */
#include "app/startup/installer_handover.hpp"

#include <cstdint>
#include <system_error>

#include "core/lang.hpp"
#include "app/startup/args.hpp"
#include "common/file_io.hpp"
#include "common/text.hpp"

InstallerChoices parse_installer_handover(std::string_view text) {
  InstallerChoices choices;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed is still parsed, after which the text is empty and the loop
    // ends.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    const auto eq = line.find('=');
    // Lines without "=" are skipped.
    if (eq == std::string_view::npos) continue;
    const auto key = trim_white_space(line.substr(0, eq));
    const auto value = trim_white_space(line.substr(eq + 1));
    if (key == "jogo") {
      choices.auto_game = value == "1";
    } else if (key == "idioma") {
      if (const auto id = parse_decimal_u32(value)) {
        // Only the low 16 bits are used: 65537 (0x10001) is read as 1.
        choices.lang = std::string(language_from_langid(static_cast<std::uint16_t>(*id & 0xFFFF)));
      }
    }
  }
  return choices;
}

void apply_installer_handover(SettingsStore& store) {
  const fs::path file = store.path().parent_path() / installer_handover_file;
  const auto text = read_file(file);
  // Text that utf8_sanitize would change is refused, and the file is not deleted.
  if (!text || utf8_sanitize(*text) != *text) return;
  std::error_code ec;
  fs::remove(file, ec);  // when this fails the file is applied again next start

  const auto choices = parse_installer_handover(*text);
  // A key the file did not set leaves the stored value as it was.
  if (choices.lang) settings_set_key(store, "lang", *choices.lang);
  if (choices.auto_game) settings_set_key(store, "autoGame", *choices.auto_game);
}
