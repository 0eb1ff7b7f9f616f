/*
 * Builds the two request URLs and checks the two kinds of signed reply. Each check first verifies
 * the envelope under its own prefix line, so a body signed for one kind cannot pass as the other,
 * then checks that kind's freshness fields and hands the payload to parse_policy_payload. The
 * service reply yields the server clock offset, which corrected_clock applies to the local clock
 * so the file's time checks follow the service's time.
 */
#include "gate/policy_reply.hpp"

#include <limits>

#include "gate/policy_envelope.hpp"
#include "gate/policy_prefixes.hpp"
#include "gate/version_text.hpp"

namespace {

constexpr std::int64_t reply_window_ms = 600'000;
constexpr std::uint64_t file_future_ms = 120'000;
constexpr std::uint64_t file_validity_max_ms = 3'600'000;

// A missing key and a value that is not a non-negative integer both give nothing.
std::optional<std::uint64_t> non_negative_integer(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::string query_version(std::string_view full) {
  // "1.4.2-beta" gives "1.4.2"; with no "-", find returns npos and the whole text is kept; an
  // invalid core gives an empty string, and the query key is still sent.
  const std::string_view core = full.substr(0, full.find('-'));
  return is_version_text(core) ? std::string(core) : std::string();
}

std::string policy_url(std::string_view api_host, const PolicyQuery& query) {
  std::string url = "https://";
  url.append(api_host).append("/v1/politica?n=").append(query.nonce);
  url.append("&app=").append(query.app).append("&jogo=").append(query.jogo).append("&b=").append(query.build);
  // Revision 0 means no policy is held, so "r" is left out.
  if (query.revision != 0) url.append("&r=").append(std::to_string(query.revision));
  return url;
}

std::string policy_file_url(std::string_view download_host) {
  return std::string("https://").append(download_host).append("/v/politica.json");
}

std::variant<AcceptedReply, GateError> check_policy_reply(std::string_view body, std::string_view nonce,
                                                          std::int64_t now_ms, std::span<const unsigned char> key) {
  auto verified = verify_policy_envelope(body, policy_api_prefix, key);
  if (auto* error = std::get_if<GateError>(&verified)) return *error;
  const Json& payload = std::get<Json>(verified);

  const auto echoed = payload.find("nonce");
  // A missing, non-string or different nonce is reported as NonceMismatch, not Malformed.
  if (echoed == payload.end() || !echoed->is_string() || echoed->get_ref<const std::string&>() != nonce)
    return GateError::of(GateError::Kind::NonceMismatch);

  const auto ts = non_negative_integer(payload, "ts");
  if (!ts) return GateError::malformed("ts");
  // A ts past the signed range is beyond any window of a real clock.
  if (*ts > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return GateError::of(GateError::Kind::ServerTime);
  const std::int64_t server = static_cast<std::int64_t>(*ts);
  const std::int64_t delta = server - now_ms;  // both are sane clock values here
  // Positive delta means the server is ahead; now 1,000,000,000 and ts 1,000,500,000 give 500,000
  // and pass, whereas 1,000,700,000 would fail.
  if (delta > reply_window_ms || delta < -reply_window_ms) return GateError::of(GateError::Kind::ServerTime);

  PolicyResult parsed = parse_policy_payload(payload, *ts);
  if (auto* error = std::get_if<GateError>(&parsed)) return *error;
  return AcceptedReply{std::move(std::get<PolicyPayload>(parsed)), delta};
}

std::int64_t corrected_clock(std::int64_t now_ms, std::int64_t delta_ms) {
  std::int64_t sum = 0;
  // On overflow a positive offset saturates to the largest value and a negative one to 0; a
  // negative sum is also clamped to 0.
  if (__builtin_add_overflow(now_ms, delta_ms, &sum)) return delta_ms > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  return sum < 0 ? 0 : sum;
}

PolicyResult check_policy_file(std::string_view body, std::int64_t corrected_now, std::span<const unsigned char> key,
                               std::uint64_t revision) {
  auto verified = verify_policy_envelope(body, policy_file_prefix, key);
  if (auto* error = std::get_if<GateError>(&verified)) return *error;
  const Json& payload = std::get<Json>(verified);

  const auto tipo = payload.find("tipo");
  if (tipo == payload.end() || *tipo != "arquivo") return GateError::malformed("tipo");
  const auto ts = non_negative_integer(payload, "ts");
  if (!ts) return GateError::malformed("ts");
  const auto valid_until = non_negative_integer(payload, "valido_ate");
  if (!valid_until) return GateError::malformed("valido_ate");
  // The order matters: valid_until > ts is tested first, so the unsigned subtraction cannot wrap;
  // ts 1,000,000 allows valido_ate up to 4,600,000.
  if (!(*valid_until > *ts && *valid_until - *ts <= file_validity_max_ms)) return GateError::malformed("valido_ate");

  const std::uint64_t now = static_cast<std::uint64_t>(corrected_now < 0 ? 0 : corrected_now);
  // now is at most the largest signed value, so adding 120,000 cannot overflow an unsigned 64-bit
  // value.
  if (*ts > now + file_future_ms) return GateError::of(GateError::Kind::ServerTime);
  // The file counts as expired from the exact millisecond valido_ate is reached.
  if (now >= *valid_until) return GateError::of(GateError::Kind::Expired);

  PolicyResult parsed = parse_policy_payload(payload, *ts);
  if (auto* policy = std::get_if<PolicyPayload>(&parsed)) {
    // Checked after the payload rules, so a malformed file reports Malformed; an equal rev passes,
    // letting the same file be accepted again.
    if (policy->rev < revision) return GateError::of(GateError::Kind::OlderRevision);
    policy->valido_ate = *valid_until;
  }
  return parsed;
}
