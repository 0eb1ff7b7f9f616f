#pragma once
// The game's process, found in /proc. Under Proton the game is a Windows
// program run by Wine: the kernel's name for it (`comm`) is its image name
// cut to 15 bytes ("TheIsleClient-W"), and argv[0] is its Windows path.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The image name test: lower-cased, at least 13 bytes, starting with
// "theisleclient". (Full Unicode lower-casing gives the same answer as ASCII
// lower-casing here: no other character lower-cases into these letters.)
bool is_game_image_name(std::string_view name);

// The last part of a path split at either slash, so a Windows path in argv[0]
// gives its file name too.
std::string_view path_file_name(std::string_view path);

// The first process, in ascending id order, whose `comm` or argv[0] file name
// passes is_game_image_name. Nothing when none does or /proc cannot be read.
std::optional<std::int64_t> find_game_process(const std::filesystem::path& proc_root = "/proc");

// Whether a process's image path names the game: valid UTF-8, short enough
// to be read (511 UTF-16 units), and "theisle" anywhere in it, any case.
bool image_path_is_game(std::string_view path);

// Whether process `pid` runs the game: its executable's path, else its
// argv[0] (Wine's loader is the executable there), passes image_path_is_game.
bool process_is_game(std::int64_t pid, const std::filesystem::path& proc_root = "/proc");
