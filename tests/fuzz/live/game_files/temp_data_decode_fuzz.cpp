// Any temporary data file: no fault, and an accepted record holds fractions
// in 0..1 and a short printable species.
#include "fuzz_check.hpp"
#include "live/game_files/temp_data_decode.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  if (const auto record = live::decode_temp_data(file)) {
    for (float f : {record->health, record->hunger, record->thirst, record->growth}) FUZZ_CHECK(f >= 0.0f && f <= 1.0f);
    FUZZ_CHECK(record->species.size() <= 63);
    for (char c : record->species) FUZZ_CHECK(c >= 0x20 && c <= 0x7e);
  }
  // The record alone, as if inflated.
  if (const auto record = live::parse_temp_data_record(file)) FUZZ_CHECK(record->species.size() <= 63);
  return 0;
}
