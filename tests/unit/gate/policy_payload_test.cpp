/*
 * Exercises parse_policy_payload, gate_error_text and decide_gate through tables of cases. Each
 * case copies base_payload, changes one or two keys, and then either reads the record through
 * parsed() or compares the returned GateError with the malformed key it expects. The accepted
 * cases pin the defaults and the clamping of the two intervals. The refused cases pin each field's
 * limits and show that the first failing key is the one named. The decision table maps each policy
 * or error to what the gate does at start and later.
 */
#include "gate/gate_decision.hpp"
#include "gate/policy_payload.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A payload that passes every rule, so each case only adds or breaks the keys it is about.
Json base_payload() {
  return Json::parse(R"({"v": 1, "nonce": "abc", "ts": 1765700000000,
    "app_min": "2.6.0", "app_ultima": "2.8.0", "jogo_alvo": "0.21.784",
    "jogo_testadas": ["0.21.784"]})");
}

// Plain concatenation, where a count of zero or less gives an empty string; with "ç", two bytes in
// UTF-8, the byte length is twice the count.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Distinct entries "0.21.0" up to "0.21.<count-1>", so only the count is under test: 50 is
// accepted and 51 names jogo_testadas.
Json versions(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back("0.21." + std::to_string(i));
  return list;
}

// Keys l0 to l<count-1>, all holding the same text; 13 notices pass and 14 name aviso.
Json notices(int count, const std::string& text) {
  Json object = Json::object();
  for (int i = 0; i < count; ++i) object["l" + std::to_string(i)] = text;
  return object;
}

// Build numbers from 1000 upwards, all mapped to one version; 50 pass and 51 name jogo_builds.
Json builds(int count) {
  Json object = Json::object();
  for (int i = 0; i < count; ++i) object[std::to_string(1000 + i)] = "0.21.1";
  return object;
}

// On an error, records a non-fatal failure with the error's text and the payload, then returns a
// default record so the caller's checks still run against it.
PolicyPayload parsed(const Json& payload) {
  const PolicyResult result = parse_policy_payload(payload, 42);
  const auto* policy = std::get_if<PolicyPayload>(&result);
  if (policy == nullptr) {
    ADD_FAILURE() << gate_error_text(std::get<GateError>(result)) << " for " << payload.dump();
    return {};
  }
  return *policy;
}

}  // namespace

TEST(PolicyPayload, ValidPayloadGivesTheRecordWithDefaults) {
  Json payload = base_payload();
  // Keys are build numbers as decimal text, and a leading "+" is accepted and dropped, so "+123"
  // becomes 123; "-1", "+" alone and "" are refused in the invalid table.
  payload["jogo_builds"] = Json::parse(R"({"9": "0.19.0", "+123": "0.21.784", "10": "0.20.1"})");
  payload["aviso"] = {{"pt", "Manutenção às 20h"}, {"en", "Maintenance at 8 pm"}};
  // A key the parser does not know is ignored rather than refused.
  payload["desconhecida"] = "ignored";
  const PolicyPayload p = parsed(payload);
  EXPECT_EQ(p.app_min, "2.6.0");
  EXPECT_EQ(p.app_ultima, "2.8.0");
  EXPECT_EQ(p.jogo_alvo, "0.21.784");
  EXPECT_EQ(p.jogo_testadas, std::vector<std::string>{"0.21.784"});
  // In the key order of the payload's object: "+123" < "10" < "9".
  const std::vector<std::pair<std::uint64_t, std::string>> want = {
      {123, "0.21.784"}, {10, "0.20.1"}, {9, "0.19.0"}};
  EXPECT_EQ(p.jogo_builds, want);
  ASSERT_TRUE(p.aviso);
  EXPECT_EQ(*p.aviso, payload["aviso"]);
  EXPECT_FALSE(p.valido_ate);
  // The record's ts is the 42 passed to the parser, not the ts inside the payload.
  EXPECT_EQ(p.ts, 42u);
  EXPECT_EQ(p.rev, 0u);
  // With both intervals absent, the signed one defaults to 3600 and the file one to 60.
  EXPECT_EQ(p.intervalo_assinado_s, 3600u);
  EXPECT_EQ(p.intervalo_arquivo_s, 60u);
}

// An interval that is not a non-negative integer (45.5, 100.0, "100", -1) falls back to its
// default instead of failing. The file interval is clamped to 30..600 with default 60, so 0 and 5
// give 30. The signed one is clamped to 60..21600 with default 3600. A null rev means 0.
TEST(PolicyPayload, AcceptedEdgesAndNumberDefaults) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::function<void(const PolicyPayload&)> check;
  };
  const std::string notice_240 = repeat("ç", 240);  // 480 bytes, 240 characters
  const Case cases[] = {
      {"app_min equal to app_ultima", [](Json& j) { j["app_min"] = "2.8.0"; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.app_min, "2.8.0"); }},
      {"50 tested versions", [](Json& j) { j["jogo_testadas"] = versions(50); },
       [](const PolicyPayload& p) { EXPECT_EQ(p.jogo_testadas.size(), 50u); }},
      {"50 builds", [](Json& j) { j["jogo_builds"] = builds(50); },
       [](const PolicyPayload& p) { EXPECT_EQ(p.jogo_builds.size(), 50u); }},
      {"null builds and notices", [](Json& j) { j["jogo_builds"] = nullptr; j["aviso"] = nullptr; },
       [](const PolicyPayload& p) { EXPECT_TRUE(p.jogo_builds.empty()); EXPECT_FALSE(p.aviso); }},
      {"13 notices of 240 characters", [&](Json& j) { j["aviso"] = notices(13, notice_240); },
       [](const PolicyPayload& p) { EXPECT_EQ(p.aviso->size(), 13u); }},
      {"file interval 5", [](Json& j) { j["intervalo_arquivo_s"] = 5; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.intervalo_arquivo_s, 30u); }},
      {"file interval 5000", [](Json& j) { j["intervalo_arquivo_s"] = 5000; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.intervalo_arquivo_s, 600u); }},
      {"file interval 45.5", [](Json& j) { j["intervalo_arquivo_s"] = 45.5; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.intervalo_arquivo_s, 60u); }},
      {"file interval 100.0", [](Json& j) { j["intervalo_arquivo_s"] = 100.0; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.intervalo_arquivo_s, 60u); }},
      {"file interval as text", [](Json& j) { j["intervalo_arquivo_s"] = "100"; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.intervalo_arquivo_s, 60u); }},
      {"file interval 100", [](Json& j) { j["intervalo_arquivo_s"] = 100u; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.intervalo_arquivo_s, 100u); }},
      {"signed interval -1", [](Json& j) { j["intervalo_assinado_s"] = -1; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.intervalo_assinado_s, 3600u); }},
      {"signed interval 10", [](Json& j) { j["intervalo_assinado_s"] = 10; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.intervalo_assinado_s, 60u); }},
      {"signed interval 99999", [](Json& j) { j["intervalo_assinado_s"] = 99999; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.intervalo_assinado_s, 21600u); }},
      {"rev null", [](Json& j) { j["rev"] = nullptr; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.rev, 0u); }},
      {"rev 7", [](Json& j) { j["rev"] = 7; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.rev, 7u); }},
      {"rev 0", [](Json& j) { j["rev"] = 0; j["intervalo_arquivo_s"] = 0; },
       [](const PolicyPayload& p) { EXPECT_EQ(p.rev, 0u); EXPECT_EQ(p.intervalo_arquivo_s, 30u); }},
  };
  for (const auto& c : cases) {
    // Puts the case name on every failure in this iteration, since the lambdas carry no name of
    // their own.
    SCOPED_TRACE(c.name);
    Json payload = base_payload();
    c.change(payload);
    c.check(parsed(payload));
  }
}

// Every refusal is GateError::malformed with one key. When two keys are bad, the earlier one in
// the parser's order wins: app_min comes before app_ultima, and a non-object payload names
// app_min. An app_min above app_ultima is blamed on app_min. Unlike the intervals, rev has no
// fallback, so text, -1 and 1.0 are all refused.
TEST(PolicyPayload, EachInvalidFieldNamesTheFirstFailingKey) {
  struct Case {
    std::function<void(Json&)> change;
    const char* key;
  };
  // Notice texts are refused when they are only whitespace (U+00A0 included), or hold an angle
  // bracket, a line break, U+001F, U+0085 or U+007F; a non-string value, 14 entries or 241
  // two-byte characters are refused too.
  const Case cases[] = {
      {[](Json& j) { j = Json::array(); }, "app_min"},
      {[](Json& j) { j.erase("app_min"); }, "app_min"},
      {[](Json& j) { j["app_min"] = 2; }, "app_min"},
      {[](Json& j) { j["app_min"] = "2.7.0-beta"; }, "app_min"},
      {[](Json& j) { j["app_min"] = "x"; j["app_ultima"] = "y"; }, "app_min"},
      {[](Json& j) { j["app_ultima"] = "2"; }, "app_ultima"},
      {[](Json& j) { j.erase("jogo_alvo"); }, "jogo_alvo"},
      {[](Json& j) { j["app_min"] = "2.7.0"; j["app_ultima"] = "2.6.9"; }, "app_min"},
      {[](Json& j) { j["jogo_testadas"] = Json::array(); }, "jogo_testadas"},
      {[](Json& j) { j["jogo_testadas"] = versions(51); }, "jogo_testadas"},
      {[](Json& j) { j["jogo_testadas"] = "0.21.784"; }, "jogo_testadas"},
      {[](Json& j) { j["jogo_testadas"] = {"0.21.784", 5}; }, "jogo_testadas"},
      {[](Json& j) { j.erase("jogo_testadas"); }, "jogo_testadas"},
      {[](Json& j) { j["jogo_builds"] = {{"-1", "0.21.1"}}; }, "jogo_builds"},
      {[](Json& j) { j["jogo_builds"] = {{"+", "0.21.1"}}; }, "jogo_builds"},
      {[](Json& j) { j["jogo_builds"] = {{"", "0.21.1"}}; }, "jogo_builds"},
      {[](Json& j) { j["jogo_builds"] = {{"1234567890123", "0.21.1"}}; }, "jogo_builds"},
      {[](Json& j) { j["jogo_builds"] = {{"12", "latest"}}; }, "jogo_builds"},
      {[](Json& j) { j["jogo_builds"] = builds(51); }, "jogo_builds"},
      {[](Json& j) { j["jogo_builds"] = Json::array(); }, "jogo_builds"},
      {[](Json& j) { j["aviso"] = {{"pt", " \t\u00A0"}}; }, "aviso"},
      {[](Json& j) { j["aviso"] = {{"pt", "a<b"}}; }, "aviso"},
      {[](Json& j) { j["aviso"] = {{"pt", "a>b"}}; }, "aviso"},
      {[](Json& j) { j["aviso"] = {{"pt", "linha\nquebrada"}}; }, "aviso"},
      {[](Json& j) { j["aviso"] = {{"pt", "x\x1f"}}; }, "aviso"},
      {[](Json& j) { j["aviso"] = {{"pt", "x\u0085"}}; }, "aviso"},
      {[](Json& j) { j["aviso"] = {{"pt", "x\u007f"}}; }, "aviso"},
      {[](Json& j) { j["aviso"] = {{"pt", 5}}; }, "aviso"},
      {[](Json& j) { j["aviso"] = notices(14, "ok"); }, "aviso"},
      {[](Json& j) { j["aviso"] = notices(1, repeat("ç", 241)); }, "aviso"},
      {[](Json& j) { j["aviso"] = "texto"; }, "aviso"},
      {[](Json& j) { j["rev"] = "3"; }, "rev"},
      {[](Json& j) { j["rev"] = -1; }, "rev"},
      {[](Json& j) { j["rev"] = 1.0; }, "rev"},
  };
  for (const auto& c : cases) {
    Json payload = base_payload();
    c.change(payload);
    const PolicyResult result = parse_policy_payload(payload, 42);
    // ASSERT stops at the first payload that is accepted, because std::get on the next line would
    // throw on it.
    ASSERT_TRUE(std::holds_alternative<GateError>(result)) << payload.dump();
    EXPECT_EQ(std::get<GateError>(result), GateError::malformed(c.key)) << payload.dump();
  }
}

// network and malformed carry their argument into the text, and http_status carries its code; the
// other kinds give fixed texts.
TEST(GateError, Texts) {
  using K = GateError::Kind;
  const std::pair<GateError, const char*> cases[] = {
      {GateError::network("tempo esgotado"), "rede: tempo esgotado"},
      {GateError::http_status(503), "servidor respondeu 503"},
      {GateError::malformed("jogo_builds"), "resposta mal formada (jogo_builds)"},
      {GateError::of(K::BadSignature), "assinatura invalida"},
      {GateError::of(K::NonceMismatch), "codigo de uso unico nao confere"},
      {GateError::of(K::ServerTime), "horario da resposta fora da janela"},
      {GateError::of(K::Expired), "arquivo de versao expirado (valido_ate no passado)"},
      {GateError::of(K::OlderRevision), "arquivo de versao mais velho que o ja aceito (rev menor)"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(gate_error_text(error), text);
}

// The third argument is true for the check at start and false later. An app below app_min must
// update both times. Between app_min and app_ultima, an optional update is offered at start and
// later passes carrying the latest version. At or above app_ultima it passes. "2.7" counts as
// equal to "2.7.0", and "2.7.0-beta" as below "2.7.0". ServerTime becomes GateClock, and every
// other error here becomes GateNoConnection.
TEST(GateDecision, UpdatesPassesAndFailures) {
  // Each result comes from the real parser, so a refused payload would reach decide_gate as its
  // GateError.
  const auto policy = [](const char* min, const char* latest) {
    Json payload = base_payload();
    payload["app_min"] = min;
    payload["app_ultima"] = latest;
    return parse_policy_payload(payload, 1);
  };
  struct Case {
    const char* version;
    PolicyResult result;
    GateDecision at_start, later;
  };
  const Case cases[] = {
      {"2.7.0", policy("2.6.0", "2.8.0"), GateUpdate{"2.8.0", false}, GatePass{"2.8.0"}},
      {"2.7.0", policy("2.8.0", "2.8.0"), GateUpdate{"2.8.0", true}, GateUpdate{"2.8.0", true}},
      {"2.7.0", policy("2.7.0", "2.7.0"), GatePass{}, GatePass{}},
      {"2.7.0", policy("2.6.0", "2.7"), GatePass{}, GatePass{}},
      {"2.7.0-beta", policy("2.7.0", "2.7.0"), GateUpdate{"2.7.0", true}, GateUpdate{"2.7.0", true}},
      {"2.7.0", GateError::of(GateError::Kind::ServerTime), GateClock{}, GateClock{}},
      {"2.7.0", GateError::of(GateError::Kind::BadSignature), GateNoConnection{}, GateNoConnection{}},
      {"2.7.0", GateError::of(GateError::Kind::Expired), GateNoConnection{}, GateNoConnection{}},
      {"2.7.0", GateError::http_status(500), GateNoConnection{}, GateNoConnection{}},
      {"2.7.0", GateError::malformed("v"), GateNoConnection{}, GateNoConnection{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_gate(c.version, c.result, true), c.at_start) << c.version;
    EXPECT_EQ(decide_gate(c.version, c.result, false), c.later) << c.version;
  }
}

// The first literal fits in std::uint64_t and the other two do not. Unlike 45.5, which falls back
// to the default, each is clamped to its interval's upper bound.
TEST(PolicyPayload, IntervalLiteralsOfAnySizeAreClamped) {
  for (const char* literal : {"18446744073709551615", "18446744073709551616", "1000000000000000000000000"}) {
    Json payload = base_payload();
    // Built as JSON text so the literal goes through the JSON number parser, because the two
    // larger values cannot be held in std::uint64_t.
    const std::string text = std::string(R"({"a": )") + literal + ", \"b\": " + literal + "}";
    const Json numbers = *json_parse(text);
    payload["intervalo_arquivo_s"] = numbers["a"];
    payload["intervalo_assinado_s"] = numbers["b"];
    const PolicyPayload p = parsed(payload);
    EXPECT_EQ(p.intervalo_arquivo_s, 600u) << literal;
    EXPECT_EQ(p.intervalo_assinado_s, 21600u) << literal;
  }
}
