#pragma once
// Taking a command's parameters out of a page invocation, by key and kind.
// The first parameter that fails decides the rejection; later ones are not
// looked at, and the body does not run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace commands {

class Args {
 public:
  // `args` is the invocation's argument object (anything else has no keys);
  // `window` is the calling window's label, empty when the caller is not one.
  Args(std::string_view command, const Json& args, std::string_view window)
      : command_(command), args_(args), window_(window) {}

  // The calling window's label.
  std::string window();

  std::string text(std::string_view key);
  bool boolean(std::string_view key);
  double number(std::string_view key);                          // any JSON number
  std::int32_t integer(std::string_view key);                    // a JSON integer in the signed 32-bit range
  std::optional<std::uint64_t> optional_count(std::string_view key);  // missing or null: nothing
  Json any(std::string_view key);                                // anything, null included

  bool failed() const { return error_.has_value(); }
  const std::string& error() const { return *error_; }

 private:
  const Json* find(std::string_view key);  // null (and the error set) when missing
  void fail_kind(std::string_view key, const Json& found, std::string_view expected);

  std::string_view command_;
  const Json& args_;
  std::string_view window_;
  std::optional<std::string> error_;
};

}  // namespace commands
