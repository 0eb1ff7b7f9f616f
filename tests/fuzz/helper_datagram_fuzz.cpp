// Any datagram: the receiver answers without fault and never hands out bytes
// beyond it; whatever the helper writes, the receiver reads back unchanged.
#include "common/helper_datagram.hpp"
#include "fuzz_check.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

const HelperToken token = {0x5e, 0x1f, 0, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  if (const auto message = read_helper_datagram(bytes, token)) {
    FUZZ_CHECK(size >= helper_head_size);
    FUZZ_CHECK(message->data.data() == data + helper_head_size);
    FUZZ_CHECK(message->data.size() == size - helper_head_size);
    FUZZ_CHECK((message->kind == HelperKind::StatusText) == (data[16] == 1));
  } else {
    FUZZ_CHECK(size < helper_head_size || !std::equal(token.begin(), token.end(), data));
  }

  // The input as a status text and as a game payload, through the sender's
  // framing and back.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto status = status_datagram(token, text);
  const auto read_status = read_helper_datagram(status, token);
  FUZZ_CHECK(read_status && read_status->kind == HelperKind::StatusText && same(read_status->data, bytes));

  static PayloadDatagram buffer(token);
  const auto framed = buffer.wrap(bytes);
  if (size == 0 || size > helper_max_payload) {
    FUZZ_CHECK(framed.empty());
  } else {
    const auto read_payload = read_helper_datagram(framed, token);
    FUZZ_CHECK(read_payload && read_payload->kind == HelperKind::GamePayload &&
               same(read_payload->data, bytes));
  }
  return 0;
}
