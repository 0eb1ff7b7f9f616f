#pragma once
// Finding the game's files: the game runs through Proton, so its Windows
// "LocalAppData" (its log, its settings file, its temporary data) lives in
// the Proton prefix of the Steam library that holds its app manifest.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/environment.hpp"

struct GameFiles {
  std::filesystem::path library;         // the Steam library holding the game's manifest
  std::filesystem::path manifest;        // <library>/steamapps/appmanifest_376210.acf
  std::filesystem::path local_app_data;  // <library>/steamapps/compatdata/376210/pfx
std::filesystem::path game_prefix_path(const std::filesystem::path& library);

// <library>/steamapps/compatdata/376210/pfx/drive_c/users/steamuser/AppData/Local
};

// The Steam roots that exist, in this order: $HOME/.steam/steam,
// $HOME/.steam/root, $HOME/.local/share/Steam, then the Flatpak one. A
// symlink and its target count once (the first name found is kept); a
// missing or relative HOME gives none.
std::vector<std::filesystem::path> steam_roots(const EnvLookup& env = process_env);

// The libraries to search below one root: the root itself, then the "path"
// entries of its steamapps/libraryfolders.vdf in file order. A file that
// cannot be read, or is not UTF-8 text, leaves the root alone.
std::vector<std::filesystem::path> steam_library_paths(const std::filesystem::path& root);

// The game's library, with the paths hanging from it: searching the roots in
// order, the first library holding both the game's app manifest and its
// Proton prefix, else the first holding the manifest; nothing when none
// holds one. Never throws.
std::optional<GameFiles> locate_game_files(const EnvLookup& env = process_env);

// --- Pieces the game-version reader reuses with its own caching. ---

// The library folders a libraryfolders.vdf text names: each line, trimmed,
// that starts with the quoted word "path" carries a quoted value, with "\\"
// read as "\"; empty values and repeats (compared as paths) are dropped.
std::vector<std::filesystem::path> parse_library_folders(std::string_view vdf_text);

// <library>/steamapps/appmanifest_376210.acf
std::filesystem::path game_manifest_path(const std::filesystem::path& library);

// <library>/steamapps/compatdata/376210/pfx
std::filesystem::path game_prefix_path(const std::filesystem::path& library);

// <library>/steamapps/compatdata/376210/pfx/drive_c/users/steamuser/AppData/Local
std::filesystem::path game_local_app_data(const std::filesystem::path& library);
