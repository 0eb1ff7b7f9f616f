/*
 * Looks up one process environment variable, copying its value, or nothing when unset.
 */
#include "platform/environment.hpp"

#include <cstdlib>

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}
