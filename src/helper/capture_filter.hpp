#pragma once
// Which captured packets the helper forwards. A captured outgoing packet
// starts with its IPv4 header; only UDP sent from the capture address and
// one of the game's ports is the game's own traffic.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

using Ipv4Address = std::array<std::uint8_t, 4>;

// The UDP payload (everything captured behind the 8-byte UDP header) of a
// packet of `n` bytes when all of these hold: at least 28 bytes, protocol
// 17, source address `local`, a header length h of at least 20 with
// n > h + 8 (checked before the port is read, so a short packet never has
// bytes read past its end), and a source port in `ports`. Nothing else of
// the packet is examined.
std::optional<std::span<const std::uint8_t>> game_payload(std::span<const std::uint8_t> packet,
                                                          const Ipv4Address& local,
                                                          std::span<const std::uint16_t> ports);
