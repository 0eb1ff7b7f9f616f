#pragma once
// The policy service's side of the gate without the network: the request's
// address and the checks of a reply, and the same for the fallback file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "gate/policy_payload.hpp"

// The query values of one policy request. Empty values keep their keys.
struct PolicyQuery {
  std::string nonce;  // 32 lower-case hex digits
  std::string app;    // this build's version up to its first "-", or empty
  std::string jogo;   // the detected game version likewise, or empty
  std::string build;  // the game's Steam build in decimal, or empty
  std::uint64_t revision = 0;  // the held policy's rev; 0 leaves "r" out
};

// A version text up to its first "-" when that part is a version text;
// empty otherwise.
std::string query_version(std::string_view full);

// https://<api host>/v1/politica?n=..&app=..&jogo=..&b=..[&r=..]
std::string policy_url(std::string_view api_host, const PolicyQuery& query);

// https://<download host>/v/politica.json
std::string policy_file_url(std::string_view download_host);

// An accepted reply of the policy service and the server clock's offset
// from ours (its "ts" minus `now_ms`).
struct AcceptedReply {
  PolicyPayload policy;
  std::int64_t clock_delta_ms = 0;
};

// The envelope under the API line, then: "nonce" equal to the one sent
// (NonceMismatch), "ts" a non-negative integer ("ts") within 600 000 ms of
// `now_ms` either way (ServerTime), then the payload rules.
std::variant<AcceptedReply, GateError> check_policy_reply(std::string_view body, std::string_view nonce,
                                                          std::int64_t now_ms, std::span<const unsigned char> key);

// Our clock corrected by the service's last offset, kept within 0 .. the
// largest signed 64-bit value.
std::int64_t corrected_clock(std::int64_t now_ms, std::int64_t delta_ms);

// The envelope under the file line, then in this order: "tipo" is "arquivo",
// "ts" and "valido_ate" non-negative integers, valido_ate within (ts, ts + 1 h],
// "ts" at most 2 minutes ahead of `corrected_now` (ServerTime), not expired
// (Expired), the payload rules, a rev not below `revision` (OlderRevision).
PolicyResult check_policy_file(std::string_view body, std::int64_t corrected_now, std::span<const unsigned char> key,
                               std::uint64_t revision);
