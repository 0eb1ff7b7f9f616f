#include "platform/elevation.hpp"

#include <sys/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/process.hpp"

namespace {

// setcap from the system's own folders, so no one's PATH decides what runs
// with root's rights.
std::string setcap_program() {
  for (const char* candidate : {"/usr/sbin/setcap", "/sbin/setcap", "/usr/bin/setcap"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return "setcap";
}

}  // namespace

std::atomic<bool> ELEVATION_REFUSED{false};

bool helper_can_capture(const fs::path& helper) {
  if (::geteuid() == 0) return true;
  cap_t caps = ::cap_get_file(helper.c_str());
  if (caps == nullptr) return false;
  cap_flag_value_t permitted = CAP_CLEAR;
  cap_flag_value_t effective = CAP_CLEAR;
  const bool read = ::cap_get_flag(caps, CAP_NET_RAW, CAP_PERMITTED, &permitted) == 0 &&
                    ::cap_get_flag(caps, CAP_NET_RAW, CAP_EFFECTIVE, &effective) == 0;
  ::cap_free(caps);
  return read && permitted == CAP_SET && effective == CAP_SET;
}

bool is_elevated() {
  if (::geteuid() == 0) return true;
  const auto exe = current_executable();
  return exe && helper_can_capture(exe->parent_path() / helper_program_name);
}

RelaunchResult relaunch_elevated(std::span<const std::string> relaunch_args) {
  const auto exe = current_executable();
  if (!exe) return {true, 2};
  const fs::path folder = exe->parent_path();
  const fs::path helper = folder / helper_program_name;
  struct stat st{};
  if (::stat(helper.c_str(), &st) != 0) return {true, ENOENT};

  const int status = run_and_wait({"pkexec", setcap_program(), "cap_net_raw+ep", helper.native()});
  // A pkexec that reports success without the right in place would make
  // every new instance ask again, so only the helper's file counts.
  if (status != 0 || !helper_can_capture(helper)) return {true, elevation_refused_code};

  std::vector<std::string> argv{exe->native()};
  argv.insert(argv.end(), relaunch_args.begin(), relaunch_args.end());
  const auto started = spawn_detached(argv, folder);
  if (!started) return {true, started.error()};
  return {};
}
