/*
 * Sends status texts and game payloads over a real loopback UDP pair and reads them back. It
 * checks their framing, that empty and oversized payloads send nothing, and that every datagram
 * leaves from one source port. Socket owns one UDP descriptor and closes it on destruction.
 * bind_loopback sets up a receiver on a port the system chooses, with a two-second receive limit.
 * connect_to binds the sender and connects it to that port, so all its sends reach that one
 * receiver from one port.
 */
#include "helper/datagram_send.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The same 16-byte token goes to the send functions and to read_helper_datagram when the datagrams
// are read back.
const HelperToken token = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class Socket {
 public:
  // SOCK_CLOEXEC keeps the descriptor out of programs started by exec. A failed socket call leaves
  // fd_ negative, and the destructor then skips close.
  Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copying is deleted so that exactly one object closes the descriptor.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A receiver on 127.0.0.1 with a port chosen by the system.
std::uint16_t bind_loopback(const Socket& s) {
  sockaddr_in a = loopback(0);
  // Port 0 lets the system choose a free port, and getsockname then reads back which one it chose.
  EXPECT_EQ(::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  EXPECT_EQ(::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len), 0);
  // The two-second limit makes a datagram that never arrives fail the test instead of hanging it.
  timeval limit{2, 0};
  ::setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return ntohs(a.sin_port);
}

// The helper's socket: any local address, then connected once.
void connect_to(const Socket& s, std::uint16_t port) {
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // The sender is bound to any address with port 0 before connecting. Its source port is then
  // fixed and can be compared across datagrams.
  ASSERT_EQ(::bind(s.fd(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  sockaddr_in to = loopback(port);
  ASSERT_EQ(::connect(s.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
}

struct Received {
  Bytes bytes;
  std::uint16_t from_port = 0;
};

Received receive(const Socket& s, int flags = 0) {
  Received r;
  // The buffer is sized to helper_receive_size so any datagram fits. It is then cut to the bytes
  // actually read, or to empty on error or timeout.
  r.bytes.resize(helper_receive_size);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(s.fd(), r.bytes.data(), r.bytes.size(), flags,
                               reinterpret_cast<sockaddr*>(&from), &len);
  r.bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  r.from_port = ntohs(from.sin_port);
  return r;
}

}  // namespace

TEST(DatagramSend, TextsAndPayloadsArriveWholeFromOneSourcePort) {
  Socket receiver, helper;
  connect_to(helper, bind_loopback(receiver));
  PayloadDatagram buffer(token);

  send_status_text(token, helper.fd(), helper_status_connected);
  send_status_text(token, helper.fd(), helper_status_game_open);
  forward_game_payload(buffer, helper.fd(), Bytes{0x42});
  // The empty payload and the 65536-byte payload must be refused without sending. The non-blocking
  // read at the end confirms no extra datagram was queued.
  forward_game_payload(buffer, helper.fd(), Bytes{});            // refused
  forward_game_payload(buffer, helper.fd(), Bytes(65536, 1));    // refused
  forward_game_payload(buffer, helper.fd(), Bytes(1200, 0x5A));

  const Received ligado = receive(receiver), aberto = receive(receiver), one = receive(receiver),
                 packet = receive(receiver);
  EXPECT_EQ(ligado.bytes.size(), 23u);
  const auto text = read_helper_datagram(aberto.bytes, token);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->kind, HelperKind::StatusText);
  EXPECT_EQ(std::string(text->data.begin(), text->data.end()), "jogo aberto");
  ASSERT_EQ(one.bytes.size(), 18u);
  EXPECT_EQ(one.bytes[16], 0);
  const auto game = read_helper_datagram(packet.bytes, token);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->kind, HelperKind::GamePayload);
  EXPECT_EQ(Bytes(game->data.begin(), game->data.end()), Bytes(1200, 0x5A));
  // The first status text and the last payload share a source port, which shows both kinds go out
  // through the same connected socket.
  EXPECT_EQ(ligado.from_port, packet.from_port);

  // The two refused payloads sent nothing.
  errno = 0;
  // MSG_DONTWAIT makes an empty queue return at once with EAGAIN or EWOULDBLOCK instead of waiting
  // out the two-second limit.
  EXPECT_TRUE(receive(receiver, MSG_DONTWAIT).bytes.empty());
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST(DatagramSend, NoReceiverLosesDatagramsSilently) {
  std::uint16_t closed_port = 0;
  {
    Socket gone;
    closed_port = bind_loopback(gone);
  }
  Socket helper;
  connect_to(helper, closed_port);
  PayloadDatagram buffer(token);
  // On a connected UDP socket, a port-unreachable reply shows up as ECONNREFUSED on a later send.
  // Repeated rounds make sure such errors are met and passed over. The test passes simply by
  // reaching SUCCEED.
  for (int i = 0; i < 3; ++i) {  // the refusals (ECONNREFUSED) come back and are ignored
    send_status_text(token, helper.fd(), helper_status_connected);
    forward_game_payload(buffer, helper.fd(), Bytes{1, 2, 3});
  }
  SUCCEED();
}
