/*
 * Decides whether the web engine paints pages with the processor. choose_page_painting gathers
 * environment variables and device access into GraphicsFacts, and wants_processor_painting judges
 * them. The switch is then set without overwriting an existing value. The last two functions read
 * the switch back the way the web process does.
 */
#include "shell/page_painting.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The values of LIBGL_ALWAYS_SOFTWARE taken to force software GL; anything
// else is taken as no.
bool says_yes(std::string_view value) { return value == "1" || value == "true" || value == "yes" || value == "y"; }

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

bool may_open(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

bool usable_render_node() {
  DIR* dir = ::opendir("/dev/dri");
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    // Only renderD entries count, and only one this process may both read and write; the first
    // such entry ends the search.
    if (std::strncmp(entry->d_name, "renderD", 7) == 0 && may_open(std::string("/dev/dri/") + entry->d_name)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

bool wants_processor_painting(const GraphicsFacts& facts) {
  if (facts.user_choice) return false;
  if (facts.software_forced && says_yes(*facts.software_forced)) return true;
  // With no user choice and no forced software GL, processor painting is wanted only when neither
  // a render node nor the NVIDIA device can be opened.
  return !facts.render_node && !facts.nvidia_device;
}

void choose_page_painting() {
  const GraphicsFacts facts{
      .user_choice = variable(processor_painting_variable),
      .software_forced = variable("LIBGL_ALWAYS_SOFTWARE"),
      .render_node = usable_render_node(),
      .nvidia_device = may_open("/dev/nvidiactl"),
  };
  if (wants_processor_painting(facts)) ::setenv(processor_painting_variable, "1", 0);
}

bool switch_says_processor(std::optional<std::string_view> value) { return value && *value != "0"; }

bool pages_painted_by_processor() { return switch_says_processor(variable(processor_painting_variable)); }
