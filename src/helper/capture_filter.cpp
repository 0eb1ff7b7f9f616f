/*
 * Picks the game's own outgoing UDP payloads out of raw captured IPv4 packets by fixed header
 * offsets, so that the helper forwards nothing else.
 */
#include "helper/capture_filter.hpp"

#include <algorithm>

std::optional<std::span<const std::uint8_t>> game_payload(std::span<const std::uint8_t> packet,
                                                          const Ipv4Address& local,
                                                          std::span<const std::uint16_t> ports) {
  const std::size_t n = packet.size();
  // Byte 9 is the IPv4 protocol field, where 17 means UDP. 28 bytes is the smallest IPv4 header
  // plus a UDP header.
  if (n < 28 || packet[9] != 17) return std::nullopt;
  if (!std::equal(local.begin(), local.end(), packet.begin() + 12)) return std::nullopt;
  // The low nibble of byte 0 counts 4-byte header words. For example, 0x45 gives h = 20, so the
  // source port sits at bytes 20 and 21, and n must exceed 28, which refuses an empty payload too.
  const std::size_t h = 4u * (packet[0] & 0x0Fu);
  if (h < 20 || n <= h + 8) return std::nullopt;
  const auto port = static_cast<std::uint16_t>(packet[h] * 256 + packet[h + 1]);
  if (std::find(ports.begin(), ports.end(), port) == ports.end()) return std::nullopt;
  return packet.subspan(h + 8);
}
