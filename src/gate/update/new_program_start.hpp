#pragma once
// Starting the new version in the installation and handing it this
// program's role: the instance (and the bus name) let go, a private line
// given as its descriptor 3, the go-ahead sent only once the record names
// it, then the wait for its report that it took over and is set up.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gate/update/package_install.hpp"
#include "gate/update/takeover.hpp"

namespace fs = std::filesystem;

// What the program's role is made of, let go of while the new one starts.
struct ProgramRole {
  std::function<void()> let_go;     // before the new program starts
  std::function<void()> take_back;  // when it failed
  std::function<bool()> cut_short;  // this program is ending: stop waiting
};

// Starts the program and returns once it reported its set-up. On any
// failure (it could not start, could not be recorded, ended, stalled or the
// wait was cut short) it is ended with everything it started and the role
// is taken back: the error text.
std::expected<void, std::string> start_new_program(const fs::path& program, const std::vector<std::string>& args,
                                                   const HandoverStart& site, const ProgramRole& role,
                                                   std::chrono::milliseconds bound = takeover_bound);
