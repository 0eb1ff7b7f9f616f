#include "platform/game_files.hpp"

#include <algorithm>
#include <system_error>

#include "common/file_io.hpp"
#include "common/text.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppId = "376210";

// Only regular files are read: a FIFO or a device in the file's place would
// block or never end.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string unescape_backslashes(std::string_view quoted) {
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    out.push_back(quoted[i]);
    if (quoted[i] == '\\' && i + 1 < quoted.size() && quoted[i + 1] == '\\') ++i;
  }
  return out;
}

}  // namespace

std::vector<fs::path> parse_library_folders(std::string_view vdf_text) {
  constexpr std::string_view kKey = "\"path\"";
  std::vector<fs::path> folders;
  while (!vdf_text.empty()) {
    const auto end = vdf_text.find('\n');
    std::string_view line = vdf_text.substr(0, end);
    vdf_text = end == std::string_view::npos ? std::string_view{} : vdf_text.substr(end + 1);

    line = trim_white_space(line);
    if (!line.starts_with(kKey)) continue;
    const std::string_view value = trim_white_space(line.substr(kKey.size()));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    const std::string text = unescape_backslashes(value.substr(1, value.size() - 2));
    if (text.empty()) continue;
    fs::path folder(text);
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(std::move(folder));
  }
  return folders;
}

fs::path game_manifest_path(const fs::path& library) {
  return library / "steamapps" / ("appmanifest_" + std::string(kAppId) + ".acf");
}

fs::path game_prefix_path(const fs::path& library) {
  return library / "steamapps" / "compatdata" / kAppId / "pfx";
}

fs::path game_local_app_data(const fs::path& library) {
  return library / "steamapps" / "compatdata" / kAppId / "pfx" / "drive_c" / "users" / "steamuser" /
         "AppData" / "Local";
}

std::vector<fs::path> steam_roots(const EnvLookup& env) {
  std::vector<fs::path> roots;
  try {
    const auto home_text = env("HOME");
    if (!home_text || home_text->empty()) return roots;
    const fs::path home(*home_text);
    if (!home.is_absolute()) return roots;

    const fs::path candidates[] = {
        home / ".steam" / "steam",
        home / ".steam" / "root",
        home / ".local" / "share" / "Steam",
        home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
    };
    std::vector<fs::path> seen;  // resolved targets of the roots kept
    for (const auto& candidate : candidates) {
      if (!is_folder(candidate)) continue;  // a loop of symlinks is no folder either
      std::error_code ec;
      fs::path target = fs::canonical(candidate, ec);
      if (ec) continue;
      if (std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
      seen.push_back(std::move(target));
      roots.push_back(candidate);
    }
  } catch (const std::exception&) {
    // Only allocation can throw here; what was found so far stands.
  }
  return roots;
}

std::vector<fs::path> steam_library_paths(const fs::path& root) {
  std::vector<fs::path> libraries{root};
  try {
    const fs::path vdf = root / "steamapps" / "libraryfolders.vdf";
    if (!is_file(vdf)) return libraries;
    const auto text = read_file(vdf);
    // Steam writes the file as UTF-8; anything else is read as no file at all.
    if (!text || utf8_sanitize(*text) != *text) return libraries;
    for (auto& folder : parse_library_folders(*text)) libraries.push_back(std::move(folder));
  } catch (const std::exception&) {
  }
  return libraries;
}

std::optional<GameFiles> locate_game_files(const EnvLookup& env) {
  // A manifest left behind in another library (a moved install) must not
  // hide the game: the library whose Proton prefix exists wins, and the
  // first with a manifest stands only when none has a prefix.
  std::optional<GameFiles> first_with_manifest;
  try {
    for (const auto& root : steam_roots(env)) {
      for (const auto& library : steam_library_paths(root)) {
        fs::path manifest = game_manifest_path(library);
        if (!is_file(manifest)) continue;
        GameFiles files{library, std::move(manifest), game_local_app_data(library)};
        if (is_folder(game_prefix_path(library))) return files;
        if (!first_with_manifest) first_with_manifest = std::move(files);
      }
    }
  } catch (const std::exception&) {
  }
  return first_with_manifest;
}
