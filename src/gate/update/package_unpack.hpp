#pragma once
// Unpacks an update package (a compressed tar archive) from memory into an
// empty folder: exactly the bytes that were verified, never a file on disk
// another process could change in between. Every entry passes
// check_package_entry; files are created new (never over an existing name),
// no path is followed through a symbolic link, and modes lose set-id bits and
// group or other write. What the files add up to is held within `limits`.

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "gate/update/unpack_budget.hpp"

namespace fs = std::filesystem;

// Nothing on success, else why the package cannot be unpacked; what was
// written so far stays for the caller to remove with the folder.
std::expected<void, std::string> unpack_package(std::span<const unsigned char> bytes, const fs::path& into,
                                                UnpackLimits limits = {});
