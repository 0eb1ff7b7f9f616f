/*
 * Checks the helper datagram layout: a 16-byte HelperToken, one kind byte, then the data.
 * status_datagram builds kind 1 and PayloadDatagram::wrap builds kind 0, while
 * read_helper_datagram checks the length and token and sorts any datagram it accepts into a status
 * text or a game payload.
 */
#include "common/helper_datagram.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only its 16-byte length matters to the tests; the receiver test flips one bit of its last byte
// to make a mismatching token.
const HelperToken token = {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xfe, 0xff};

// Builds the expected bytes by hand, as token, kind, then data, to compare against the code under
// test.
Bytes datagram(std::uint8_t kind, const Bytes& data, const HelperToken& head = token) {
  Bytes out(head.begin(), head.end());
  out.push_back(kind);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

TEST(HelperDatagram, StatusTextsAreTokenKindOneAndTheBytes) {
  const Bytes ligado = status_datagram(token, helper_status_connected);
  // 23 bytes is 16 of token, 1 of kind and 6 of status text.
  ASSERT_EQ(ligado.size(), 23u);
  EXPECT_EQ(ligado, datagram(1, Bytes{'l', 'i', 'g', 'a', 'd', 'o'}));

  // The four octets are joined with dots, without padding.
  EXPECT_EQ(helper_status_network({10, 0, 0, 7}), "rede 10.0.0.7");
  EXPECT_EQ(helper_status_network({192, 168, 100, 255}), "rede 192.168.100.255");
  EXPECT_EQ(helper_status_game_open, "jogo aberto");
  EXPECT_EQ(helper_status_game_closed, "jogo fechado");
}

TEST(HelperDatagram, PayloadBufferSendsOnlyTheHeadAndThisPayload) {
  PayloadDatagram buffer(token);
  const Bytes big(65535, 0xAB);
  const auto whole = buffer.wrap(big);
  // 65535 payload bytes plus 17 of head give 65552.
  EXPECT_EQ(whole.size(), 65552u);

  const auto one = buffer.wrap(Bytes{0x42});
  ASSERT_EQ(one.size(), 18u);
  // Reusing the buffer after the large payload must yield only the head and the new single byte,
  // with nothing left over from the previous call.
  EXPECT_EQ(Bytes(one.begin(), one.end()), datagram(0, Bytes{0x42}));

  // Only payloads of 1 to 65535 bytes are wrapped; an empty one or 65536 bytes gives an empty
  // result.
  EXPECT_TRUE(buffer.wrap(Bytes{}).empty());
  EXPECT_TRUE(buffer.wrap(Bytes(65536, 1)).empty());
}

TEST(HelperDatagram, ReceiverChecksLengthAndTokenAndSortsKinds) {
  HelperToken other = token;
  other[15] ^= 1;
  struct Case {
    const char* name;
    Bytes datagram;
    bool accepted;
    HelperKind kind;
    Bytes data;
  };
  // At least 17 bytes are needed, so the token alone is rejected but an empty payload is accepted.
  // Kind 1 is a status text and every other kind byte is a game payload. The token is checked only
  // at the start, so a payload that itself begins with the token passes through untouched.
  const Case cases[] = {
      {"empty", {}, false, {}, {}},
      {"token only", Bytes(token.begin(), token.end()), false, {}, {}},
      {"wrong last token byte", datagram(0, {1, 2}, other), false, {}, {}},
      {"game payload", datagram(0, {1, 2, 3}), true, HelperKind::GamePayload, {1, 2, 3}},
      {"empty game payload", datagram(0, {}), true, HelperKind::GamePayload, {}},
      {"status text", datagram(1, {'o', 'k'}), true, HelperKind::StatusText, {'o', 'k'}},
      {"kind 2 is a payload", datagram(2, {9}), true, HelperKind::GamePayload, {9}},
      {"kind 255 is a payload", datagram(255, {9}), true, HelperKind::GamePayload, {9}},
      {"payload that starts with the token", datagram(0, datagram(1, {7})), true,
       HelperKind::GamePayload, datagram(1, {7})},
  };
  for (const auto& c : cases) {
    const auto message = read_helper_datagram(c.datagram, token);
    ASSERT_EQ(message.has_value(), c.accepted) << c.name;
    if (!message) continue;
    EXPECT_EQ(message->kind, c.kind) << c.name;
    EXPECT_EQ(Bytes(message->data.begin(), message->data.end()), c.data) << c.name;
  }
}
