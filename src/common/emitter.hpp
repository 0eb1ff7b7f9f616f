#pragma once
// How program logic sends events to the pages without knowing the shell.

#include <string>
#include <string_view>

#include "common/json.hpp"

class Emitter {
 public:
  virtual ~Emitter() = default;
  // Sends `event` with `payload` to every page of every window; false when
  // the shell could not deliver it.
  virtual bool emit(std::string_view event, const Json& payload) = 0;
};

// Sends to all pages under "<event>:<label>", the name only that window's
// page listens to.
inline bool emit_to_window(Emitter& emitter, std::string_view event,
                           std::string_view label, const Json& payload) {
  std::string name;
  name.reserve(event.size() + 1 + label.size());
  name.append(event).append(":").append(label);
  return emitter.emit(name, payload);
}
