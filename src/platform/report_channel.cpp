/*
 * Carries single bytes over a connected AF_UNIX stream socket pair: one byte value is the report
 * and another is the go-ahead. Each wait polls one end up to the timeout, then reads one byte
 * without blocking. Each send retries on EINTR and turns a missing reader into false instead of
 * SIGPIPE.
 */
#include "platform/report_channel.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace {
constexpr char report_byte = '1';
constexpr char go_ahead_byte = 'g';

ReportNews wait_byte(int fd, char expected, std::chrono::milliseconds ms) {
  pollfd pfd{fd, POLLIN, 0};
  int ready = 0;
  // After each signal, poll restarts with the full timeout, so the whole wait can run past ms.
  while ((ready = ::poll(&pfd, 1, static_cast<int>(ms.count()))) < 0 && errno == EINTR) {
  }
  if (ready <= 0) return ReportNews::Nothing;
  char byte = 0;
  const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  // A byte other than the expected one is consumed and still counts as Nothing.
  if (got == 1) return byte == expected ? ReportNews::Reported : ReportNews::Nothing;
  // recv returns 0 only once every copy of the other end is closed.
  if (got == 0) return ReportNews::Closed;
  return errno == EAGAIN || errno == EINTR ? ReportNews::Nothing : ReportNews::Closed;
}

bool send_byte(int fd, char byte) {
  for (;;) {
    const ssize_t sent = ::send(fd, &byte, 1, MSG_NOSIGNAL);
    if (sent == 1) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}
}  // namespace

std::expected<ReportChannel, int> make_report_channel() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::unexpected(errno);
  return ReportChannel{fds[0], fds[1]};
}

ReportNews wait_report(int fd, std::chrono::milliseconds ms) { return wait_byte(fd, report_byte, ms); }

bool send_report(int fd) { return send_byte(fd, report_byte); }

bool send_go_ahead(int fd) { return send_byte(fd, go_ahead_byte); }

ReportNews wait_go_ahead(int fd, std::chrono::milliseconds ms) { return wait_byte(fd, go_ahead_byte, ms); }
