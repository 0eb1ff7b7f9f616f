/*
 * Tests game_payload, which takes a raw IPv4 packet, the capture address and the game's ports, and
 * either returns a view of the UDP payload inside the same buffer or refuses the packet. The
 * packet helper writes only the fields the filter reads. Each case changes one of them: header
 * length, protocol, source address, source port or size.
 */
#include "helper/capture_filter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const Ipv4Address game_address{10, 9, 9, 2};
const std::vector<std::uint16_t> ports{7777, 40001};

// An IPv4 packet with a header of `words` 32-bit words, then a UDP header
// from `port`, then `payload` bytes of 0xAB; `total` cuts or pads it.
Bytes packet(std::uint8_t words, std::uint8_t protocol, Ipv4Address source, std::uint16_t port,
             std::size_t payload) {
  // The header length counts 32-bit words. Words 5 gives the smallest header, 20 bytes, and 15 the
  // largest, 60 bytes.
  const std::size_t h = 4u * words;
  Bytes p(h + 8 + payload, 0);
  // 0x40 puts version 4 in the high nibble, and the low nibble holds the header length in words.
  p[0] = static_cast<std::uint8_t>(0x40 | words);
  p[9] = protocol;
  std::copy(source.begin(), source.end(), p.begin() + 12);
  if (p.size() >= h + 2) {
    // The UDP source port takes the first two bytes after the IP header, high byte first, as the
    // network order requires.
    p[h] = static_cast<std::uint8_t>(port >> 8);
    p[h + 1] = static_cast<std::uint8_t>(port & 0xff);
  }
  for (std::size_t i = h + 8; i < p.size(); ++i) p[i] = 0xAB;
  return p;
}

TEST(CaptureFilter, ForwardsOnlyTheGamesUdpFromTheCaptureAddress) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<std::size_t> payload_offset;  // nothing: not forwarded
  };
  // 28 bytes is a 20-byte IP header plus an 8-byte UDP header. A packet is forwarded only when at
  // least one payload byte follows, and the offset is the header length plus 8. For example,
  // length 15 gives 60 + 8 = 68.
  const std::vector<Case> cases{
      {"28 bytes: empty payload", packet(5, 17, game_address, 7777, 0), std::nullopt},
      {"29 bytes: one payload byte", packet(5, 17, game_address, 7777, 1), 28},
      {"header length 15", packet(15, 17, game_address, 40001, 10), 68},
      {"header length 15, nothing behind the UDP header", packet(15, 17, game_address, 40001, 0), std::nullopt},
      {"TCP", packet(5, 6, game_address, 7777, 10), std::nullopt},
      {"foreign source", packet(5, 17, {10, 9, 9, 1}, 7777, 10), std::nullopt},
      {"port not listed", packet(5, 17, game_address, 7778, 10), std::nullopt},
      {"header length below 20", packet(4, 17, game_address, 7777, 10), std::nullopt},
      {"shorter than 28", Bytes(27, 0x45), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto payload = game_payload(c.bytes, game_address, ports);
    ASSERT_EQ(payload.has_value(), c.payload_offset.has_value()) << c.what;
    if (payload) {
      // Comparing data pointers shows the payload is a span into the packet itself.
      EXPECT_EQ(payload->data(), c.bytes.data() + *c.payload_offset) << c.what;
      EXPECT_EQ(payload->size(), c.bytes.size() - *c.payload_offset) << c.what;
    }
  }
}

TEST(CaptureFilter, ShortPacketWithLongHeaderIsRefusedBeforeItsPortIsRead) {
  // 40 bytes with a 60-byte header: the port would lie past the end.
  Bytes p = packet(5, 17, game_address, 7777, 12);
  // 0x4F keeps version 4 but claims 15 words, a 60-byte header. The port would then be read from
  // bytes 60 and 61 of a 40-byte buffer.
  p[0] = 0x4F;
  ASSERT_EQ(p.size(), 40u);
  EXPECT_FALSE(game_payload(p, game_address, ports));
  // With an empty port list nothing is forwarded, not even a packet that matches in every other
  // field.
  EXPECT_FALSE(game_payload(packet(5, 17, game_address, 7777, 10), game_address, {}));
}

}  // namespace
