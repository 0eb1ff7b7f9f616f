#pragma once
// Why a forced update failed, as the gate logs and shows it.

#include <string>

struct UpdateFailure {
  UpdateFailure(std::string why, bool lasts = false) : text(std::move(why)), lasting(lasts) {}
  std::string text;
  // The installation cannot be replaced as it stands (not installed, owned
  // by the package manager, not writable): trying again changes nothing
  // until someone changes the installation, so it is said once.
  bool lasting = false;
};
