// Any captured packet and any command line: the filter never reads or hands
// out bytes beyond the packet, and forwards only what the rules allow; the
// argument and token readers answer every text without fault.
#include "fuzz_check.hpp"
#include "helper/capture_filter.hpp"
#include "helper/helper_args.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The packet in a buffer of its own size, so a read past it is caught.
  const std::vector<std::uint8_t> packet(data, data + size);
  const Ipv4Address local{10, 9, 9, 2};
  const std::uint16_t ports[] = {7777, 0, 65535};
  if (const auto payload = game_payload(packet, local, ports)) {
    const std::size_t h = 4u * (packet[0] & 0x0Fu);
    FUZZ_CHECK(size >= 28 && h >= 20 && size > h + 8 && packet[9] == 17);
    FUZZ_CHECK(std::equal(local.begin(), local.end(), packet.begin() + 12));
    FUZZ_CHECK(payload->data() == packet.data() + h + 8 && payload->size() == size - h - 8);
    const auto port = static_cast<std::uint16_t>(packet[h] * 256 + packet[h + 1]);
    FUZZ_CHECK(std::find(std::begin(ports), std::end(ports), port) != std::end(ports));
  }

  // The same bytes as three arguments split at NUL bytes, and as a token.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= size && args.size() < 4;) {
    const std::size_t end = std::min(text.find('\0', start), size);
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (const auto parsed = parse_helper_args(args)) {
    FUZZ_CHECK(args.size() >= 3);
    FUZZ_CHECK(parsed->token == "-" || parsed->token.size() == 32);
  }
  if (const auto token = decode_token_text(text)) FUZZ_CHECK(size == 32);
  if (const auto line = token_line(text)) FUZZ_CHECK(line->size() == 32);
  return 0;
}
