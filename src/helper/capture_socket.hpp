#pragma once
// The helper's sockets and rights: the link to the main program, the probe
// for the capture address, the capture socket, the parent watch, and the
// drop of every capability once the capture socket is open.

#include <cstdint>
#include <optional>

#include "helper/capture_filter.hpp"

// A UDP socket bound to 0.0.0.0:0 and connected to 127.0.0.1:`port` (the
// connection's outcome is not examined); nothing when it cannot be made.
std::optional<int> open_link_socket(std::uint16_t port);

// The local IPv4 address the system would use for the default route; nothing
// without one (no packet is sent to find it).
std::optional<Ipv4Address> default_route_address();

// A packet socket on the interface holding `local` that receives the
// interface's outgoing IPv4 packets, IP header first, with a 4 MiB receive
// buffer asked for; nothing when it cannot be opened or bound (no capture
// right, no such interface).
std::optional<int> open_capture_socket(const Ipv4Address& local);

struct CapturedPacket {
  std::size_t size = 0;
  bool outgoing = false;  // an IPv4 packet sent by this host
};
// Receives one captured packet into `buffer`, blocking; nothing for a
// failure or an empty read.
std::optional<CapturedPacket> receive_packet(int capture, std::uint8_t* buffer, std::size_t size);

// Gives up every capability of the process, kept none.
void drop_all_capabilities();

// Ends the process with code 0 once process `parent` has ended, or at once
// when it cannot be followed; started on its own thread. The process is
// followed by a handle, so a reused id never keeps the helper alive.
[[noreturn]] void exit_with_parent(std::uint32_t parent);
