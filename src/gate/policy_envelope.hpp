#pragma once
// The signed envelope both the policy service's replies and the fallback
// file carry: {"p": payload text, "s": 128 hex digits of an Ed25519
// signature over the domain line followed by the payload text}.

#include <span>
#include <string_view>
#include <variant>

#include "common/json.hpp"
#include "gate/gate_error.hpp"

using PayloadOrError = std::variant<Json, GateError>;

// Checks, in this order: the body is JSON ("json"), an object whose "p" is a
// text ("p"), whose "s" is 128 hex digits ("s"), the signature of `prefix`
// followed by "p" under `key` (BadSignature; a key that is not 32 bytes
// verifies nothing), "p" is JSON ("p json"), an object whose "v" is the
// integer 1 ("v"). Returns the payload object.
PayloadOrError verify_policy_envelope(std::string_view body, std::string_view prefix,
                                      std::span<const unsigned char> key);

// JSON from outside, refused past `max_depth` nested arrays and objects so
// that copying or printing it cannot exhaust the stack.
std::optional<Json> parse_outside_json(std::string_view text, std::size_t max_depth = 256);
