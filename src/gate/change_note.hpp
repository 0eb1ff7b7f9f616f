#pragma once
// A text said once per change: a condition that repeats (every retry of a
// request failing the same way) is logged when it begins, not each time.

#include <optional>
#include <string>
#include <string_view>

class ChangeNote {
 public:
  // The text to log now: `current` when it is not empty and differs from the
  // last text noted. An empty text (the condition ended) logs nothing and
  // lets the next occurrence of any text be logged again.
  std::optional<std::string> note(std::string_view current) {
    if (current == last_) return std::nullopt;
    last_ = current;
    if (current.empty()) return std::nullopt;
    return last_;
  }

 private:
  std::string last_;
};
