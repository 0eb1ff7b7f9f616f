#pragma once
// What failed and the system's reason for it, for the update's error texts.

#include <cstring>
#include <string>

inline std::string os_error(const std::string& what, int error) { return what + ": " + std::strerror(error); }
