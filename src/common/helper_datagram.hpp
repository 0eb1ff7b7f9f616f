#pragma once
// The one message the capture helper sends the main program, one way, as
// UDP on 127.0.0.1:
//
//   bytes 0-15  the token the main program made for this helper run
//   byte  16    kind: 0 = one captured game payload, 1 = one status text
//   bytes 17-   the data (a game payload of 1 to 65,535 bytes, or UTF-8 text)
//
// The datagram's own length delimits the data: no length field, no version,
// no checksum, no reply. The token is the only proof of origin, so the main
// program drops every datagram that does not start with it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t helper_token_size = 16;
using HelperToken = std::array<std::uint8_t, helper_token_size>;

inline constexpr std::size_t helper_head_size = helper_token_size + 1;
inline constexpr std::size_t helper_max_payload = 65535;
inline constexpr std::size_t helper_datagram_capacity = helper_head_size + helper_max_payload;
// The receiver reads at most this much per datagram; every UDP payload IPv4
// can carry (65,507 bytes) fits.
inline constexpr std::size_t helper_receive_size = 65535;

enum class HelperKind : std::uint8_t { GamePayload = 0, StatusText = 1 };

// The helper's status vocabulary, in the order it sends them: "ligado", the
// capture address, then "jogo aberto" or "jogo fechado" whenever the game's
// port list turns non-empty or empty.
inline constexpr std::string_view helper_status_connected = "ligado";
inline constexpr std::string_view helper_status_game_open = "jogo aberto";
inline constexpr std::string_view helper_status_game_closed = "jogo fechado";
// "aviso " and a problem in words, sent once when it appears (the main
// program logs it): the game's sockets could not be read.
inline constexpr std::string_view helper_status_warning = "aviso ";
// "rede " and the IPv4 address, first octet first, without leading zeros.
std::string helper_status_network(const std::array<std::uint8_t, 4>& address);

// A status-text datagram: token, kind 1, the text bytes.
std::vector<std::uint8_t> status_datagram(const HelperToken& token, std::string_view text);

// The helper's one reusable buffer for forwarded payloads, prepared once with
// the token and kind 0 in front so each payload costs one copy.
class PayloadDatagram {
 public:
  explicit PayloadDatagram(const HelperToken& token);

  // The datagram carrying `payload` (valid until the next call), or an empty
  // span when the payload is empty or longer than 65,535 bytes.
  std::span<const std::uint8_t> wrap(std::span<const std::uint8_t> payload);

 private:
  std::vector<std::uint8_t> buffer_;
};

struct HelperMessage {
  HelperKind kind;
  std::span<const std::uint8_t> data;  // a view into the received datagram
};

// The receiver's check: a datagram of at least 17 bytes whose first 16 equal
// the token. Kind 1 is a status text; every other kind byte counts as a game
// payload. Nothing for anything else.
std::optional<HelperMessage> read_helper_datagram(std::span<const std::uint8_t> datagram,
                                                  const HelperToken& token);
