/*
 * Builds and checks the helper's datagrams. Status texts get a fresh vector each time, while game
 * payloads reuse one buffer whose 17-byte head is written once. The receiver accepts a datagram
 * only when its first 16 bytes match the token, then reads the kind byte and hands back a view of
 * the rest.
 */
#include "common/helper_datagram.hpp"

#include <algorithm>

namespace {

// Compares every byte whatever the first difference, so the time taken does
// not tell a local sender how much of a guessed token was right.
bool same_token(std::span<const std::uint8_t> head, const HelperToken& token) {
  // Any bit that differs in any of the 16 positions stays set in difference, so the result is zero
  // only when every byte matches; the caller must ensure head holds at least 16 bytes.
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < helper_token_size; ++i) {
    difference = static_cast<std::uint8_t>(difference | (head[i] ^ token[i]));
  }
  return difference == 0;
}

}  // namespace

std::string helper_status_network(const std::array<std::uint8_t, 4>& address) {
  std::string text = "rede ";
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(address[i]);
  }
  return text;
}

std::vector<std::uint8_t> status_datagram(const HelperToken& token, std::string_view text) {
  std::vector<std::uint8_t> datagram(helper_head_size + text.size());
  std::copy(token.begin(), token.end(), datagram.begin());
  datagram[helper_token_size] = static_cast<std::uint8_t>(HelperKind::StatusText);
  std::copy(text.begin(), text.end(), datagram.begin() + helper_head_size);
  return datagram;
}

// The buffer is sized once for the largest datagram (17 + 65,535 = 65,552 bytes), so wrap never
// reallocates.
PayloadDatagram::PayloadDatagram(const HelperToken& token) : buffer_(helper_datagram_capacity, 0) {
  std::copy(token.begin(), token.end(), buffer_.begin());
  buffer_[helper_token_size] = static_cast<std::uint8_t>(HelperKind::GamePayload);
}

// Only the bytes after the head are overwritten, so 100 payload bytes give a 117-byte view. Bytes
// left from a longer earlier payload stay in the buffer but fall outside the view.
std::span<const std::uint8_t> PayloadDatagram::wrap(std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload.size() > helper_max_payload) return {};
  std::copy(payload.begin(), payload.end(), buffer_.begin() + helper_head_size);
  return std::span<const std::uint8_t>(buffer_).first(helper_head_size + payload.size());
}

std::optional<HelperMessage> read_helper_datagram(std::span<const std::uint8_t> datagram,
                                                  const HelperToken& token) {
  // The size test must come first because same_token reads 16 bytes unchecked; a bare 17-byte
  // datagram passes with an empty data view.
  if (datagram.size() < helper_head_size || !same_token(datagram, token)) return std::nullopt;
  const auto kind = datagram[helper_token_size] == static_cast<std::uint8_t>(HelperKind::StatusText)
                        ? HelperKind::StatusText
                        : HelperKind::GamePayload;
  // The data view points into the caller's datagram, so that buffer must outlive the message.
  return HelperMessage{kind, datagram.subspan(helper_head_size)};
}
