#pragma once
// The key update packages are signed with, kept in minisign's file formats so
// the minisign tool signs with it (scripts/publish-update.sh) and a build
// compiles in its public key file.

#include "maker_state.hpp"

namespace maker {

// Makes the key pair when the secret key file is missing; throws
// std::runtime_error when it cannot be written.
void ensure_update_key(const StatePaths& paths);

}  // namespace maker
