#pragma once
// Reading the process environment through a seam tests can replace.

#include <functional>
#include <optional>
#include <string>

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The real environment: the variable's value, or nothing when it is unset.
std::optional<std::string> process_env(const char* name);
