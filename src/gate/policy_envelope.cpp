/*
 * Verifies the signed policy envelope and parses its payload, with depth-limited JSON parsing for
 * any text from outside. The payload text is parsed only after its signature over prefix plus that
 * text has been verified.
 */
#include "gate/policy_envelope.hpp"

#include <sodium.h>

#include "gate/hex.hpp"

namespace {

constexpr std::size_t signature_hex_size = 128;

// Counts nesting outside strings and handles escaped quotes; it does not check syntax, which the
// parser does afterwards. With max_depth 2, "[[[" fails at its third bracket.
bool depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool is_integer_one(const Json& value) {
  // Accepts 1 stored as unsigned or signed; 1.0 is a float and is refused.
  return value.is_number_unsigned() ? value.get<std::uint64_t>() == 1
                                    : value.is_number_integer() && value.get<std::int64_t>() == 1;
}

}  // namespace

std::optional<Json> parse_outside_json(std::string_view text, std::size_t max_depth) {
  if (!depth_within(text, max_depth)) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

PayloadOrError verify_policy_envelope(std::string_view body, std::string_view prefix,
                                      std::span<const unsigned char> key) {
  const auto envelope = parse_outside_json(body);
  if (!envelope) return GateError::malformed("json");
  const auto p = envelope->is_object() ? envelope->find("p") : envelope->end();
  if (!envelope->is_object() || p == envelope->end() || !p->is_string()) return GateError::malformed("p");
  const auto s = envelope->find("s");
  if (s == envelope->end() || !s->is_string()) return GateError::malformed("s");
  const std::string& signature_hex = s->get_ref<const std::string&>();
  // The length is checked first, so a decoded signature is always 64 bytes.
  const auto signature = signature_hex.size() == signature_hex_size ? decode_hex(signature_hex) : std::nullopt;
  if (!signature) return GateError::malformed("s");

  const std::string& payload_text = p->get_ref<const std::string&>();
  // A wrong-sized key and a failed libsodium start both report BadSignature, so nothing verifies.
  if (key.size() != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0) return GateError::of(GateError::Kind::BadSignature);
  std::string message;
  message.reserve(prefix.size() + payload_text.size());
  // The signed bytes are the prefix followed by the payload text exactly as received, not as
  // re-serialised.
  message.append(prefix).append(payload_text);
  if (crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.data()) != 0) {
    return GateError::of(GateError::Kind::BadSignature);
  }

  auto payload = parse_outside_json(payload_text);
  if (!payload) return GateError::malformed("p json");
  const auto v = payload->is_object() ? payload->find("v") : payload->end();
  if (!payload->is_object() || v == payload->end() || !is_integer_one(*v)) return GateError::malformed("v");
  return std::move(*payload);
}
