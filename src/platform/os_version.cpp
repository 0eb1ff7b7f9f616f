/*
 * Reads the running kernel's release through uname and keeps its first three dotted numbers, any
 * missing ones becoming 0.
 */
#include "platform/os_version.hpp"

#include <sys/utsname.h>

#include <array>

std::string os_version_from_release(std::string_view release) {
  std::array<unsigned long, 3> parts{};
  std::size_t i = 0;
  // Stops at a non-digit or a missing dot: "6.1.0-18" gives 6.1.0, "6.1" gives 6.1.0, and an empty
  // release (failed uname) gives 0.0.0.
  for (std::size_t part = 0; part < parts.size(); ++part) {
    if (i >= release.size() || release[i] < '0' || release[i] > '9') break;
    while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
      parts[part] = parts[part] * 10 + static_cast<unsigned long>(release[i] - '0');
      ++i;
    }
    if (i < release.size() && release[i] == '.') {
      ++i;
    } else {
      break;
    }
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string os_version() {
  struct utsname name {};
  return os_version_from_release(uname(&name) == 0 ? name.release : "");
}
