/*
 * Connects the policy checks to the network. PolicySource builds one HTTPS client lazily from the
 * endpoints, fetches either the service reply or the fallback file, checks it with the public key
 * decoded from hex, and passes each accepted policy's known builds to the merge callback. An
 * accepted service reply stores the server clock offset in the shared counters, and the file
 * request reads it back to correct its clock. Each request bumps its own counter before anything
 * can fail.
 */
#include "gate/policy_source.hpp"

#include <sodium.h>

#include "common/fatal.hpp"
#include "common/text.hpp"
#include "config/gate_ca.hpp"
#include "config/policy_key.hpp"
#include "config/product.hpp"
#include "config/services.hpp"
#include "gate/hex.hpp"
#include "gate/policy_reply.hpp"

// The build fails when the built-in key is not 64 hex digits.
static_assert(is_key_hex(config::policy_public_key), "the policy public key must be 64 hexadecimal digits");

namespace {

std::vector<unsigned char> key_bytes(std::string_view hex) {
  auto key = decode_hex(hex);
  // Hex that does not decode gives an empty key instead of an error here.
  return key ? std::move(*key) : std::vector<unsigned char>{};
}

}  // namespace

GateEndpoints built_in_endpoints() {
  GateEndpoints e;
  e.api_host = config::api_host;
  e.download_host = config::download_host;
  e.public_key_hex = std::string(config::policy_public_key);
  e.http.ca_pem = std::string(config::gate_ca_pem);
  return e;
}

GateCounters& gate_counters() {
  // Allocated and never freed, so it outlives static destruction while threads that are never
  // joined still read it.
  static auto* counters = new GateCounters;  // read by threads that are never joined
  return *counters;
}

std::string draw_nonce() {
  // sodium_init may be called repeatedly; only a negative result, meaning initialisation failed,
  // ends the program.
  if (sodium_init() < 0) fatal_exit("the random source could not be opened");
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  return encode_hex(bytes, sizeof bytes);
}

PolicySource::PolicySource(Deps deps) : deps_(std::move(deps)) {}

HttpsClient* PolicySource::client() {
  // The build is attempted only once: after a failure client_ stays null, and every later request
  // returns "sem cliente".
  std::call_once(client_once_, [this] {
    auto built = HttpsClient::build(deps_.endpoints.http);
    if (built) client_ = std::move(*built);
    else if (deps_.log) deps_.log("portao", "cliente http: " + log_safe(built.error()));
  });
  return client_.get();
}

// Both requests share one cause of failure: a retry that fails the same way
// logs nothing, a different cause (or the same after a success) logs again.
FetchResult PolicySource::fetch(HttpsClient& http, const std::string& url) {
  std::string cause;
  FetchResult fetched = http.get(url, &cause);
  if (auto line = transport_cause_.note(cause); line && deps_.log) deps_.log("portao", log_safe(*line));
  return fetched;
}

PolicyResult PolicySource::request_policy(std::uint64_t revision) {
  deps_.counters->policy_requests.fetch_add(1);
  HttpsClient* http = client();
  if (http == nullptr) return GateError::network("sem cliente");

  PolicyQuery query;
  query.nonce = draw_nonce();
  query.app = query_version(deps_.app_version);
  // Without a game_version callback, the default GameVersionInfo is used, and the game and build
  // values are sent empty.
  const GameVersionInfo game = deps_.game_version ? deps_.game_version() : GameVersionInfo{};
  query.jogo = game.version ? query_version(*game.version) : std::string();
  query.build = game.build_known ? std::to_string(game.build) : std::string();
  query.revision = revision;

  FetchResult fetched = fetch(*http, policy_url(deps_.endpoints.api_host, query));
  if (auto* error = std::get_if<GateError>(&fetched)) return *error;
  // The clock is read after the body arrives, so the 600,000 ms window is measured against the
  // time of receipt.
  const std::int64_t now = deps_.now_ms();
  const auto key = key_bytes(deps_.endpoints.public_key_hex);
  auto checked = check_policy_reply(std::get<std::string>(fetched), query.nonce, now, key);
  if (auto* error = std::get_if<GateError>(&checked)) return *error;
  auto& accepted = std::get<AcceptedReply>(checked);
  // The offset changes only when a reply is accepted, and the file check reads it back later.
  deps_.counters->server_clock_delta = accepted.clock_delta_ms;
  if (deps_.merge_known_builds) deps_.merge_known_builds(accepted.policy.jogo_builds);
  return std::move(accepted.policy);
}

PolicyResult PolicySource::request_policy_file(std::uint64_t revision) {
  deps_.counters->file_requests.fetch_add(1);
  HttpsClient* http = client();
  if (http == nullptr) return GateError::network("sem cliente");

  FetchResult fetched = fetch(*http, policy_file_url(deps_.endpoints.download_host));
  if (auto* error = std::get_if<GateError>(&fetched)) return *error;
  // Uses the offset from the last accepted service reply, or 0 when there has been none.
  const std::int64_t corrected = corrected_clock(deps_.now_ms(), deps_.counters->server_clock_delta.load());
  const auto key = key_bytes(deps_.endpoints.public_key_hex);
  PolicyResult checked = check_policy_file(std::get<std::string>(fetched), corrected, key, revision);
  if (auto* policy = std::get_if<PolicyPayload>(&checked); policy && deps_.merge_known_builds)
    deps_.merge_known_builds(policy->jogo_builds);
  return checked;
}
