// The real HTTPS client and policy checks against the maker's real service
// on loopback: every reply the gate can meet ends in the gate's error for it,
// never a crash or a hang.
#include "gate/policy_source.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/clock.hpp"
#include "maker_service_fixture.hpp"

namespace {

// One service fixture and a PolicySource wired to it, with the counters, the last merged build
// pairs and the log lines kept where tests can read them. Members are destroyed in reverse order,
// so source goes before service.
struct Live {
  MakerService service;
  GateCounters counters;
  BuildPairs merged;
  std::vector<std::string> logged;
  std::unique_ptr<PolicySource> source;

  // Empty arguments mean the fixture's own CA and host; another fixture's CA makes the connection
  // fail.
  explicit Live(std::string ca_pem = {}, std::string host = {}) {
    PolicySource::Deps deps;
    deps.endpoints.api_host = host.empty() ? service.host() : host;
    // File downloads go to the same host as the API.
    deps.endpoints.download_host = deps.endpoints.api_host;
    deps.endpoints.public_key_hex = service.key_hex();
    deps.endpoints.http.ca_pem = ca_pem.empty() ? service.ca_pem() : ca_pem;
    // Short limits keep the slow cases quick; the rules are the same.
    deps.endpoints.http.total_timeout_ms = 1500;
    deps.endpoints.http.connect_timeout_ms = 1000;
    deps.counters = &counters;
    deps.app_version = "2.7.0";
    deps.game_version = [] { return GameVersionInfo{true, 42, "0.21.784", "jogo", false}; };
    // Captures this, so the source's callbacks write into this Live object.
    deps.merge_known_builds = [this](const BuildPairs& pairs) { merged = pairs; };
    deps.log = [this](std::string_view, std::string_view line) { logged.emplace_back(line); };
    // The real clock, so the offset measured against the local service stays near zero.
    deps.now_ms = unix_time_ms;
    source = std::make_unique<PolicySource>(std::move(deps));
  }
};

// rev defaults to 3, which is the held revision the file tests pass.
Json served_policy(std::uint64_t rev = 3) {
  return Json{{"app_min", "2.6.0"}, {"app_ultima", "2.7.0"}, {"jogo_alvo", "0.21.784"},
              {"jogo_testadas", {"0.21.784"}}, {"jogo_builds", {{"+123", "0.21.784"}}}, {"rev", rev}};
}

std::string describe(const PolicyResult& r) {
  return std::holds_alternative<GateError>(r) ? gate_error_text(std::get<GateError>(r)) : "policy";
}

// An accepted reply hands its builds to merge_known_builds and sets server_clock_delta. The file
// fetched with held revision 3, equal to its rev, is accepted and carries valido_ate. Each request
// bumps only its own counter.
TEST(PolicySourceLive, AcceptedPolicyAndFileUpdateCountersOffsetAndBuilds) {
  Live live;
  live.service.set_policy(served_policy());
  const PolicyResult reply = live.source->request_policy(0);
  ASSERT_TRUE(std::holds_alternative<PolicyPayload>(reply)) << describe(reply);
  EXPECT_EQ(std::get<PolicyPayload>(reply).rev, 3u);
  EXPECT_FALSE(std::get<PolicyPayload>(reply).valido_ate.has_value());
  EXPECT_EQ(live.merged, (BuildPairs{{123, "0.21.784"}}));
  EXPECT_LT(std::abs(live.counters.server_clock_delta.load()), 5000);

  const PolicyResult file = live.source->request_policy_file(3);
  ASSERT_TRUE(std::holds_alternative<PolicyPayload>(file)) << describe(file);
  EXPECT_TRUE(std::get<PolicyPayload>(file).valido_ate.has_value());
  EXPECT_EQ(live.counters.policy_requests, 1u);
  EXPECT_EQ(live.counters.file_requests, 1u);
}

// One Live serves every case, and misbehave replaces the previous fault each time. 16385 bytes is
// over the cap while 16384 passes. atraso_ms 2500 outlasts the 1500 ms total timeout. A ts 601000
// ms off lies past the 600000 ms window. The two sem_fim cases differ only in pausa_ms yet end in
// different errors.
TEST(PolicySourceLive, EveryBadReplyOfTheServiceEndsInItsError) {
  Live live;
  live.service.set_policy(served_policy());
  const GateError time = GateError::of(GateError::Kind::ServerTime);
  const struct {
    Json how;
    GateError expected;
  } cases[] = {
      {{{"status", 204}}, GateError::http_status(204)},
      {{{"status", 404}}, GateError::http_status(404)},
      {{{"status", 500}}, GateError::http_status(500)},
      {{{"status", 302}}, GateError::http_status(302)},  // never followed
      {{{"tamanho", 16385}}, GateError::malformed("tamanho")},
      {{{"sem_fim", true}}, GateError::malformed("tamanho")},
      {{{"sem_fim", true}, {"pausa_ms", 300}}, GateError::network("corpo")},
      {{{"atraso_ms", 2500}}, GateError::network("tempo esgotado")},
      {{{"json_invalido", true}}, GateError::malformed("json")},
      {{{"assinatura", "errada"}}, GateError::of(GateError::Kind::BadSignature)},
      {{{"assinatura", "sem_prefixo"}}, GateError::of(GateError::Kind::BadSignature)},
      {{{"assinatura", "outro_prefixo"}}, GateError::of(GateError::Kind::BadSignature)},
      {{{"assinatura", "ausente"}}, GateError::malformed("s")},
      {{{"nonce", "forjado"}}, GateError::of(GateError::Kind::NonceMismatch)},
      {{{"nonce", "maiusculo"}}, GateError::of(GateError::Kind::NonceMismatch)},
      {{{"ts", "float"}}, GateError::malformed("ts")},
      {{{"ts", "texto"}}, GateError::malformed("ts")},
      {{{"ts_desvio_ms", 601'000}}, time},
      {{{"ts_desvio_ms", -601'000}}, time},
  };
  for (const auto& c : cases) {
    live.service.misbehave(Json{{"politica", c.how}});
    const PolicyResult r = live.source->request_policy(0);
    ASSERT_TRUE(std::holds_alternative<GateError>(r)) << c.how.dump();
    EXPECT_EQ(std::get<GateError>(r), c.expected) << c.how.dump() << " gave " << describe(r);
  }
  // A body of exactly the cap still verifies.
  live.service.misbehave(Json{{"politica", {{"tamanho", 16384}}}});
  EXPECT_TRUE(std::holds_alternative<PolicyPayload>(live.source->request_policy(0)));
  // Rejected replies leave the offset as the last accepted one set it.
  EXPECT_LT(std::abs(live.counters.server_clock_delta.load()), 5000);
}

// Each case sets its own fault and held revision; a held 4 is above the served 3, so even an
// untouched file ends as OlderRevision.
TEST(PolicySourceLive, EveryBadFallbackFileEndsInItsError) {
  Live live;
  live.service.set_policy(served_policy(3));
  const struct {
    Json how;
    std::uint64_t held;
    GateError expected;
  } cases[] = {
      {{{"validade_ms", 0}}, 0, GateError::malformed("valido_ate")},
      {{{"validade_ms", 3'600'001}}, 0, GateError::malformed("valido_ate")},
      {{{"ts_desvio_ms", 200'000}}, 0, GateError::of(GateError::Kind::ServerTime)},
      {{{"ts_desvio_ms", -3'700'000}}, 0, GateError::of(GateError::Kind::Expired)},
      {{{"assinatura", "outro_prefixo"}}, 0, GateError::of(GateError::Kind::BadSignature)},
      {{{"status", 500}}, 0, GateError::http_status(500)},
      {Json::object(), 4, GateError::of(GateError::Kind::OlderRevision)},
  };
  for (const auto& c : cases) {
    live.service.misbehave(Json{{"arquivo", c.how}});
    const PolicyResult r = live.source->request_policy_file(c.held);
    ASSERT_TRUE(std::holds_alternative<GateError>(r)) << c.how.dump();
    EXPECT_EQ(std::get<GateError>(r), c.expected) << c.how.dump() << " gave " << describe(r);
  }
  // An empty object clears the fault, and a held revision of 3 equals the served one.
  live.service.misbehave(Json::object());
  EXPECT_TRUE(std::holds_alternative<PolicyPayload>(live.source->request_policy_file(3)));
}

// The gate's error is the same for both; the log tells them apart, once for
// each change of cause however often the gate retries.
TEST(PolicySourceLive, NoServiceOrAnotherCertificateIsNoConnectionWithItsCauseLoggedOnce) {
  MakerService other;
  // Trusts only another fixture's CA, so the handshake with this service fails.
  Live wrong_cert(other.ca_pem());
  // Alternates file and reply requests; the cause stays the same, so only one line is logged.
  for (int i = 0; i < 3; ++i) {
    const PolicyResult r = i == 1 ? wrong_cert.source->request_policy_file(0) : wrong_cert.source->request_policy(0);
    ASSERT_TRUE(std::holds_alternative<GateError>(r));
    EXPECT_EQ(std::get<GateError>(r), GateError::network("sem conexao")) << describe(r);
  }
  ASSERT_EQ(wrong_cert.logged.size(), 1u);
  // rfind from position 0 tests that the line starts with the prefix.
  EXPECT_EQ(wrong_cert.logged[0].rfind("sem conexao segura (", 0), 0u) << wrong_cert.logged[0];
  EXPECT_NE(wrong_cert.logged[0].find("certificate"), std::string::npos) << wrong_cert.logged[0];

  // With the service stopped the cause changes, which logs a second line under a different prefix.
  wrong_cert.service.stop();
  for (int i = 0; i < 2; ++i) {
    const PolicyResult r = wrong_cert.source->request_policy_file(0);
    ASSERT_TRUE(std::holds_alternative<GateError>(r));
    EXPECT_EQ(std::get<GateError>(r), GateError::network("sem conexao")) << describe(r);
  }
  ASSERT_EQ(wrong_cert.logged.size(), 2u);
  EXPECT_EQ(wrong_cert.logged[1].rfind("sem conexao (", 0), 0u) << wrong_cert.logged[1];
}

// Every build runs `--init`; only the run that makes the key shows it.
TEST(MakerServiceInit, PrintsThePublicKeyOnlyWhenItMakesIt) {
  TempDir dir;
  const auto init_output = [&] {
    // The state path is wrapped in single quotes for the shell.
    const std::string command = std::string(MAKER_SERVICE_BIN) + " --init --state '" + (dir / "state").string() + "'";
    std::FILE* out = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    // pclose returns the command's exit status, so each run must succeed.
    EXPECT_EQ(::pclose(out), 0);
    return text;
  };
  EXPECT_EQ(init_output().rfind("chave publica: ", 0), 0u);
  EXPECT_EQ(init_output(), "");
  EXPECT_TRUE(fs::exists(dir / "state" / "assinatura.pub"));
}

}  // namespace
