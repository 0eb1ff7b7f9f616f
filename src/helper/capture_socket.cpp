/*
 * Wraps the Linux socket calls the capture helper needs. These are a UDP socket connected to the
 * main program on loopback, a route probe that yields the local address, and a packet socket bound
 * to the interface carrying that address. The packet socket has a kernel filter that passes only
 * outgoing IPv4. Opening the packet socket needs a capture right, so drop_all_capabilities can
 * only come after open_capture_socket. receive_packet reads one frame at a time into the caller's
 * buffer, and exit_with_parent blocks on a process handle until that process ends.
 */
#include "helper/capture_socket.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Asked for with SO_RCVBUF only after a successful bind. The kernel may grant less, and the
// outcome is not checked.
constexpr int capture_buffer_bytes = 4 * 1024 * 1024;

sockaddr_in ipv4(std::uint32_t host_order_address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(host_order_address);
  return a;
}

// Port 0 lets the system pick a free port. The descriptor is closed when bind fails, so the caller
// owns a descriptor only when a value comes back.
std::optional<int> bound_udp_socket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in any = ipv4(INADDR_ANY, 0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

// Returns the index of the first interface with an IPv4 address whose bytes equal local, both in
// network order. An index of 0 from if_nametoindex counts as no match, so the search goes on.
std::optional<unsigned> interface_holding(const Ipv4Address& local) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<unsigned> found;
  for (const ifaddrs* it = list; it && !found; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in a{};
    std::memcpy(&a, it->ifa_addr, sizeof a);
    if (std::memcmp(&a.sin_addr.s_addr, local.data(), local.size()) == 0) {
      const unsigned index = ::if_nametoindex(it->ifa_name);
      if (index != 0) found = index;
    }
  }
  ::freeifaddrs(list);
  return found;
}

// Only IPv4 packets this host sends wake the loop; the rest never leave the
// kernel. (Outgoing packets reach only the sockets that take every protocol,
// so the protocol is tested here rather than by the socket.)
void keep_outgoing_ipv4_only(int fd) {
  // Loads the packet type and, when it is not outgoing, jumps 3 to the drop. Then loads the link
  // protocol and, when it is not IPv4, jumps 1 to the drop. Otherwise the packet is kept, up to
  // 0x40000 bytes.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(SKF_AD_OFF + SKF_AD_PROTOCOL)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0x40000),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  // A failed attach is ignored. The socket then passes everything, and receive_packet's outgoing
  // flag still marks which frames qualify.
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  (void)::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

}  // namespace

std::optional<int> open_link_socket(std::uint16_t port) {
  const auto fd = bound_udp_socket();
  if (!fd) return std::nullopt;
  // The connect result is dropped, so a socket that failed to connect still comes back. Its sends
  // then fail, and the send side ignores those failures.
  sockaddr_in main_program = ipv4(INADDR_LOOPBACK, port);
  (void)::connect(*fd, reinterpret_cast<sockaddr*>(&main_program), sizeof main_program);
  return fd;
}

std::optional<Ipv4Address> default_route_address() {
  const auto fd = bound_udp_socket();
  if (!fd) return std::nullopt;
  // Connecting a UDP socket sends nothing: it only makes the system choose
  // the route and the local address.
  sockaddr_in probe = ipv4(0x01010101u, 80);
  std::optional<Ipv4Address> address;
  // Any failure leaves address empty. The socket is closed on every path before returning.
  if (::connect(*fd, reinterpret_cast<sockaddr*>(&probe), sizeof probe) == 0) {
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    // The family is checked because getsockname fills a sockaddr_storage whose kind is known only
    // afterwards.
    if (::getsockname(*fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.ss_family == AF_INET) {
      sockaddr_in in{};
      std::memcpy(&in, &local, sizeof in);
      Ipv4Address bytes{};
      // s_addr is in network order, so the bytes come out in the same order as the source field
      // that game_payload compares.
      std::memcpy(bytes.data(), &in.sin_addr.s_addr, bytes.size());
      address = bytes;
    }
  }
  ::close(*fd);
  return address;
}

std::optional<int> open_capture_socket(const Ipv4Address& local) {
  // Protocol 0 until bound, so nothing from other interfaces queues up first.
  const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // The filter is attached before bind, so no packet reaches the queue unfiltered.
  keep_outgoing_ipv4_only(fd);
  const auto index = interface_holding(local);
  sockaddr_ll where{};
  where.sll_family = AF_PACKET;
  where.sll_protocol = htons(ETH_P_ALL);
  where.sll_ifindex = index ? static_cast<int>(*index) : 0;
  if (!index || ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &capture_buffer_bytes, sizeof capture_buffer_bytes);
  return fd;
}

std::optional<CapturedPacket> receive_packet(int capture, std::uint8_t* buffer, std::size_t size) {
  sockaddr_ll from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(capture, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &len);
  // Zero and errors both yield nothing, so the caller cannot tell a zero-length frame from a
  // failure.
  if (n <= 0) return std::nullopt;
  // Repeats the filter's test on the kernel's own report, so frames are still judged when the
  // filter could not be attached.
  return CapturedPacket{static_cast<std::size_t>(n),
                        from.sll_pkttype == PACKET_OUTGOING && from.sll_protocol == htons(ETH_P_IP)};
}

void drop_all_capabilities() {
  // A fresh set from cap_init holds no capability, so installing it gives them all up. A failure
  // of cap_set_proc is not reported.
  cap_t none = ::cap_init();
  if (!none) return;
  (void)::cap_set_proc(none);
  ::cap_free(none);
}

void exit_with_parent(std::uint32_t parent) {
  // pidfd_open gives a handle that becomes readable once the process ends. When it fails, the
  // function goes straight to _exit.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(parent), 0));
  if (fd >= 0) {
    pollfd pfd{fd, POLLIN, 0};
    // A signal that interrupts poll restarts the wait, and any other poll error ends it.
    while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
    }
  }
  ::_exit(0);
}
