/*
 * Writes, removes and checks a desktop-entry file in the autostart folder under the roaming
 * app-data directory. The entry's Exec line holds the program path, quoted.
 */
#include "platform/autostart.hpp"

#include <sys/stat.h>

#include <system_error>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "platform/folders.hpp"

namespace {

fs::path entry_path(const fs::path& dir, std::string_view name) {
  return dir / (std::string(name) + ".desktop");
}

}  // namespace

std::optional<fs::path> autostart_dir(const EnvLookup& env) {
  auto roaming = roaming_app_data(env);
  if (!roaming) return std::nullopt;
  return *roaming / "autostart";
}

// Quotes a path for an Exec line in two layers: the quoting rule's backslash escape, and then the
// string rule that doubles every backslash. Invalid UTF-8 or control bytes give nothing. Example:
// a"b becomes "a\\"b".
std::optional<std::string> desktop_exec_quote(std::string_view path) {
  if (utf8_sanitize(path) != path) return std::nullopt;
  std::string out = "\"";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    switch (c) {
      case '"':
      case '`':
      case '$':
        out += "\\\\";  // the quoting backslash, itself escaped for the string rule
        out += c;
        break;
      // A backslash becomes four: two for the quoting rule's escape, doubled again by the string
      // rule.
      case '\\': out += "\\\\\\\\"; break;
      // Percent starts field codes in Exec, so a literal one is doubled.
      case '%': out += "%%"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::optional<std::string> autostart_entry_text(std::string_view name, const fs::path& program) {
  const auto exec = desktop_exec_quote(program.native());
  if (!exec) return std::nullopt;
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  text.append(name);
  text += "\nExec=" + *exec + "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

bool write_autostart_entry(const fs::path& dir, std::string_view name, const fs::path& program) {
  const auto text = autostart_entry_text(name, program);
  if (!text) return false;
  // Only a full replacement counts as success.
  return replace_file(entry_path(dir, name), *text) == ReplaceResult::replaced;
}

void remove_autostart_entry(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  fs::remove(entry_path(dir, name), ec);
}

bool autostart_entry_exists(const fs::path& dir, std::string_view name) {
  // Uses lstat, so an entry that is a dangling symlink still counts as present.
  struct stat st{};
  return ::lstat(entry_path(dir, name).c_str(), &st) == 0;
}
