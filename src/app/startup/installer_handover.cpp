#include "app/startup/installer_handover.hpp"

#include <array>
#include <cstdint>
#include <system_error>

#include "app/lang.hpp"
#include "app/startup/args.hpp"
#include "common/file_io.hpp"
#include "common/text.hpp"

namespace {

// The white space characters of Unicode, as UTF-8. A byte-order mark is not
// one of them.
constexpr std::array<std::string_view, 25> unicode_spaces{
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

std::size_t space_prefix(std::string_view text) {
  for (const auto space : unicode_spaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t space_suffix(std::string_view text) {
  for (const auto space : unicode_spaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  while (const auto n = space_prefix(text)) text.remove_prefix(n);
  while (const auto n = space_suffix(text)) text.remove_suffix(n);
  return text;
}

}  // namespace

InstallerChoices parse_installer_handover(std::string_view text) {
  InstallerChoices choices;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const auto key = trim(line.substr(0, eq));
    const auto value = trim(line.substr(eq + 1));
    if (key == "jogo") {
      choices.auto_game = value == "1";
    } else if (key == "idioma") {
      if (const auto id = parse_decimal_u32(value)) {
        choices.lang = std::string(language_from_langid(static_cast<std::uint16_t>(*id & 0xFFFF)));
      }
    }
  }
  return choices;
}

void apply_installer_handover(SettingsStore& store) {
  const fs::path file = store.path().parent_path() / installer_handover_file;
  const auto text = read_file(file);
  if (!text || utf8_sanitize(*text) != *text) return;
  std::error_code ec;
  fs::remove(file, ec);  // when this fails the file is applied again next start

  const auto choices = parse_installer_handover(*text);
  if (choices.lang) settings_set_key(store, "lang", *choices.lang);
  if (choices.auto_game) settings_set_key(store, "autoGame", *choices.auto_game);
}
