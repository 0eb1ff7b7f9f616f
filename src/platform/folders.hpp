#pragma once
// The per-user folders the program keeps its data in, by the XDG base
// directory rules: the roaming folder is the configuration home, the local
// one the data home.

#include <filesystem>
#include <optional>

#include "platform/environment.hpp"

namespace fs = std::filesystem;

// $XDG_CONFIG_HOME, else $HOME/.config; nothing when neither is usable (a
// relative or empty value does not count).
std::optional<fs::path> roaming_app_data(const EnvLookup& env = process_env);

// $XDG_DATA_HOME, else $HOME/.local/share; nothing when neither is usable.
std::optional<fs::path> local_app_data(const EnvLookup& env = process_env);

// The application identifier's folder in the local folder (logs, heading
// calibration, web-view data).
std::optional<fs::path> app_identifier_dir(const EnvLookup& env = process_env);

// The folder of the running executable (its resource folder).
fs::path executable_dir();
