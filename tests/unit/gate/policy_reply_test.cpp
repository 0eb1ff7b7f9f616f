// The checks of a policy reply and of the fallback file, with a fixed key
// and clock: each rule's boundary and the order in which they fail.
#include "gate/policy_reply.hpp"

#include <gtest/gtest.h>

#include "gate/policy_envelope.hpp"
#include "gate/policy_prefixes.hpp"
#include "test_signer.hpp"

namespace {

// A fixed clock in milliseconds that every window below is measured from.
constexpr std::int64_t now = 1'765'700'000'000;
// Lowercase hex; the reply's nonce must match it exactly, so the uppercase form is a mismatch.
const std::string nonce = "00112233445566778899aabbccddeeff";

// A valid service reply at the given ts, with rev 5 and the test nonce.
Json reply_payload(std::int64_t ts) {
  return Json{{"v", 1}, {"nonce", nonce}, {"ts", ts}, {"app_min", "2.6.0"}, {"app_ultima", "2.8.0"},
              {"jogo_alvo", "0.21.784"}, {"jogo_testadas", {"0.21.784"}}, {"rev", 5}};
}

// The fallback file's form: no nonce, tipo set to "arquivo" and valido_ate added.
Json file_payload(std::int64_t ts, std::int64_t valid_until) {
  Json p = reply_payload(ts);
  p.erase("nonce");
  p["tipo"] = "arquivo";
  p["valido_ate"] = valid_until;
  return p;
}

GateError error_of(const auto& result) { return std::get<GateError>(result); }

// Parts are checked in order. First the body must be JSON and p must be a string. Then s must be
// hex of exactly the signature's length, and the signature must cover the prefix followed by p.
// Only then is v inside the payload looked at.
TEST(PolicyEnvelope, RejectsEachPartBeforeTheNextIsLookedAt) {
  const TestSigner signer;
  const std::string good_sig = signer.signature_hex(std::string(policy_api_prefix) + "{}");
  const auto check = [&](const std::string& body) {
    return verify_policy_envelope(body, policy_api_prefix, signer.public_key);
  };
  EXPECT_EQ(error_of(check("not json")), GateError::malformed("json"));
  EXPECT_EQ(error_of(check(R"({"p": 1, "s": "00"})")), GateError::malformed("p"));
  // One character short, one too many, or a non-hex digit are each refused as s, not as a bad
  // signature.
  EXPECT_EQ(error_of(check(Json{{"p", "{}"}, {"s", good_sig.substr(1)}}.dump())), GateError::malformed("s"));
  EXPECT_EQ(error_of(check(Json{{"p", "{}"}, {"s", good_sig + "0"}}.dump())), GateError::malformed("s"));
  EXPECT_EQ(error_of(check(Json{{"p", "{}"}, {"s", "g" + good_sig.substr(1)}}.dump())), GateError::malformed("s"));
  // A valid signature over the payload alone, without the domain line.
  const std::string bare = Json{{"p", "{}"}, {"s", signer.signature_hex("{}")}}.dump();
  EXPECT_EQ(error_of(check(bare)), GateError::of(GateError::Kind::BadSignature));
  // Deeply nested JSON is refused as JSON, not parsed.
  EXPECT_EQ(error_of(check(std::string(5000, '[') + std::string(5000, ']'))), GateError::malformed("json"));

  // Each body is correctly signed, so the refusal comes from v alone being something other than
  // the integer 1.
  for (const Json& v : {Json(2), Json(1.0), Json("1")}) {
    const std::string body = signer.envelope(Json{{"v", v}}, policy_api_prefix);
    EXPECT_EQ(error_of(check(body)), GateError::malformed("v")) << v.dump();
  }
  const std::string upper = Json{{"p", "{\"v\":1}"},
                                 {"s", [&] {
                                    std::string s = signer.signature_hex(std::string(policy_api_prefix) + "{\"v\":1}");
                                    for (char& c : s) c = static_cast<char>(std::toupper(c));
                                    return s;
                                  }()}}
                                .dump();
  // Uppercase hex verifies as well.
  EXPECT_TRUE(std::holds_alternative<Json>(check(upper)));
  // With an empty key, no signature verifies.
  EXPECT_EQ(error_of(verify_policy_envelope(upper, policy_api_prefix, std::span<const unsigned char>())),
            GateError::of(GateError::Kind::BadSignature));
}

// ts may differ from now by up to 600000 ms either way, and an accepted reply reports that
// difference as clock_delta_ms; one millisecond more is ServerTime. A missing nonce is a mismatch
// rather than a malformed reply.
TEST(PolicyReply, NonceTimeWindowAndClockOffset) {
  const TestSigner signer;
  const auto check = [&](const Json& payload) {
    return check_policy_reply(signer.envelope(payload, policy_api_prefix), nonce, now, signer.public_key);
  };
  for (const std::int64_t off : {600'000, -600'000, -3'000}) {
    const auto result = check(reply_payload(now + off));
    ASSERT_TRUE(std::holds_alternative<AcceptedReply>(result)) << off;
    EXPECT_EQ(std::get<AcceptedReply>(result).clock_delta_ms, off);
    EXPECT_FALSE(std::get<AcceptedReply>(result).policy.valido_ate.has_value());
  }
  EXPECT_EQ(error_of(check(reply_payload(now + 600'001))), GateError::of(GateError::Kind::ServerTime));
  EXPECT_EQ(error_of(check(reply_payload(now - 600'001))), GateError::of(GateError::Kind::ServerTime));

  Json upper = reply_payload(now);
  upper["nonce"] = "00112233445566778899AABBCCDDEEFF";
  EXPECT_EQ(error_of(check(upper)), GateError::of(GateError::Kind::NonceMismatch));
  Json missing = reply_payload(now);
  missing.erase("nonce");
  EXPECT_EQ(error_of(check(missing)), GateError::of(GateError::Kind::NonceMismatch));
  // A float or text of the same value, and -1, are all refused as ts.
  for (const Json& ts : {Json(static_cast<double>(now)), Json(std::to_string(now)), Json(-1)}) {
    Json p = reply_payload(now);
    p["ts"] = ts;
    EXPECT_EQ(error_of(check(p)), GateError::malformed("ts")) << ts.dump();
  }
  Json bad = reply_payload(now);
  bad["app_min"] = "x";
  // The payload rules still apply once the envelope, nonce and time have passed.
  EXPECT_EQ(error_of(check(bad)), GateError::malformed("app_min"));
  // The file's line does not verify as a reply of the service.
  EXPECT_EQ(error_of(check_policy_reply(signer.envelope(reply_payload(now), policy_file_prefix), nonce, now,
                                        signer.public_key)),
            GateError::of(GateError::Kind::BadSignature));
}

// ts ahead of the corrected clock by 119999 ms passes and by 120001 ms fails. valido_ate must lie
// more than 0 and at most 3600000 ms after ts, and must be after the corrected clock. rev must not
// be below the held revision. tipo must be "arquivo".
TEST(PolicyFile, ChecksInTheirOrder) {
  const TestSigner signer;
  const auto check = [&](const Json& payload, std::int64_t corrected, std::uint64_t revision = 0) {
    return check_policy_file(signer.envelope(payload, policy_file_prefix), corrected, signer.public_key, revision);
  };
  const std::int64_t ts = now - 1000;
  // A held revision of 5 equals the file's rev 5 and is accepted; a held 6 gives OlderRevision.
  const auto accepted = check(file_payload(ts, ts + 3'600'000), now, 5);
  ASSERT_TRUE(std::holds_alternative<PolicyPayload>(accepted));
  EXPECT_EQ(std::get<PolicyPayload>(accepted).valido_ate, static_cast<std::uint64_t>(ts + 3'600'000));

  // valido_ate equal to ts gives a validity of zero length, which is refused.
  EXPECT_EQ(error_of(check(file_payload(ts, ts), now)), GateError::malformed("valido_ate"));
  EXPECT_EQ(error_of(check(file_payload(ts, ts + 3'600'001), now)), GateError::malformed("valido_ate"));
  EXPECT_TRUE(std::holds_alternative<PolicyPayload>(check(file_payload(now + 119'999, now + 200'000), now)));
  EXPECT_EQ(error_of(check(file_payload(now + 120'001, now + 200'000), now)), GateError::of(GateError::Kind::ServerTime));
  // valido_ate equal to the corrected clock already counts as expired.
  EXPECT_EQ(error_of(check(file_payload(ts, now), now)), GateError::of(GateError::Kind::Expired));
  EXPECT_EQ(error_of(check(file_payload(ts, ts + 60'000), now, 6)), GateError::of(GateError::Kind::OlderRevision));

  Json no_type = file_payload(ts, ts + 60'000);
  no_type.erase("tipo");
  EXPECT_EQ(error_of(check(no_type, now)), GateError::malformed("tipo"));
  Json other_type = file_payload(ts, ts + 60'000);
  other_type["tipo"] = "api";
  EXPECT_EQ(error_of(check(other_type, now)), GateError::malformed("tipo"));
  // Expired wins over a malformed payload: the payload rules come last.
  Json expired_bad = file_payload(ts, ts + 500);
  expired_bad["app_min"] = "x";
  EXPECT_EQ(error_of(check(expired_bad, now)), GateError::of(GateError::Kind::Expired));
  EXPECT_EQ(error_of(check_policy_file(signer.envelope(file_payload(ts, ts + 60'000), policy_api_prefix), now,
                                       signer.public_key, 0)),
            GateError::of(GateError::Kind::BadSignature));

  // Our clock five minutes fast: a file expired four minutes ago by our clock
  // is still valid by the service's.
  const std::int64_t corrected = corrected_clock(now, -300'000);
  EXPECT_TRUE(std::holds_alternative<PolicyPayload>(check(file_payload(now - 3'000'000, now - 240'000), corrected)));
}

// Subtraction stops at 0 and addition stops at the int64 maximum, instead of wrapping.
TEST(PolicyReply, CorrectedClockSaturates) {
  EXPECT_EQ(corrected_clock(1000, -3000), 0);
  EXPECT_EQ(corrected_clock(std::numeric_limits<std::int64_t>::max() - 1, 5), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(corrected_clock(1000, -300), 700);
}

// n, app, jogo and b always appear, empty when unset; r appears only in the second URL, where
// revision is 7. query_version keeps "2.7.0" from "2.7.0-beta.1" and keeps a four-part version. It
// gives empty for a leading "v" or for five parts.
TEST(PolicyQuery, KeysInOrderWithEmptyValuesKept) {
  PolicyQuery q;
  q.nonce = nonce;
  q.app = query_version("2.7.0");
  EXPECT_EQ(policy_url("api.example", q), "https://api.example/v1/politica?n=" + nonce + "&app=2.7.0&jogo=&b=");
  q.app = query_version("2.7.0-beta.1");
  q.jogo = query_version("0.19.52.8");
  q.build = "12345678";
  q.revision = 7;
  EXPECT_EQ(policy_url("h:1", q), "https://h:1/v1/politica?n=" + nonce + "&app=2.7.0&jogo=0.19.52.8&b=12345678&r=7");
  EXPECT_EQ(query_version("v2.7"), "");
  EXPECT_EQ(query_version("2.7.0.1.2"), "");
  EXPECT_EQ(policy_file_url("dl.example"), "https://dl.example/v/politica.json");
}

}  // namespace
