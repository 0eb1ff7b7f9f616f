// Any bytes as the game's log and as a Steam text file: a version found is
// always a version text, and no read runs past the data.
#include "fuzz_check.hpp"
#include "gate/game_log_scan.hpp"
#include "gate/version_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto found = find_log_version(game_log_text(bytes), 42)) {
    FUZZ_CHECK(is_version_text(found->version));
    FUZZ_CHECK(found->time_s >= 0);
  }
  if (const auto value = vdf_value(bytes, "buildid")) {
    FUZZ_CHECK(value->size() < size);
    FUZZ_CHECK(value->find('"') == std::string::npos);
  }
  parse_decimal_u64(bytes.substr(0, 24));
  return 0;
}
