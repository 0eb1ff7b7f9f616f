/*
 * Sends the helper's status texts and captured payloads as single datagrams on a connected UDP
 * socket, each one fire-and-forget.
 */
#include "helper/datagram_send.hpp"

#include <sys/socket.h>

namespace {

// MSG_NOSIGNAL keeps a failed send from raising SIGPIPE, and the result is cast away.
void send_ignoring_errors(int socket, std::span<const std::uint8_t> datagram) {
  // A lost datagram is simply gone: no retry, no log.
  (void)::send(socket, datagram.data(), datagram.size(), MSG_NOSIGNAL);
}

}  // namespace

void send_status_text(const HelperToken& token, int socket, std::string_view text) {
  send_ignoring_errors(socket, status_datagram(token, text));
}

void forward_game_payload(PayloadDatagram& buffer, int socket, std::span<const std::uint8_t> payload) {
  const auto datagram = buffer.wrap(payload);
  // wrap returns an empty span for a payload it will not carry, and that payload is skipped rather
  // than sent as an empty datagram.
  if (!datagram.empty()) send_ignoring_errors(socket, datagram);
}
