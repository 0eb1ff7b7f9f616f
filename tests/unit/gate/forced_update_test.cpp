// The forced update's course over a scripted environment: the details the
// gate window shows, and the error text of every way it can fail.

#include "gate/update/forced_update.hpp"

#include <gtest/gtest.h>

#include "update_fixtures.hpp"

namespace {

// Each override records its name in `calls` and returns the scripted value, so the course of the
// update can be checked in order.
struct ScriptedUpdate : UpdateEnv {
  std::expected<std::string, std::string> manifest;
  std::expected<std::string, std::string> package;
  std::vector<std::size_t> chunks;
  std::optional<std::uint64_t> total;
  std::expected<void, std::string> install_result;
  std::vector<Json> phases;
  std::vector<std::string> calls;
  std::string installed;
  std::optional<std::string> refusal;

  // A set refusal means the installation cannot be replaced.
  std::optional<std::string> installability() override {
    calls.push_back("installability");
    return refusal;
  }

  std::expected<std::string, std::string> fetch_manifest() override {
    calls.push_back("manifest");
    return manifest;
  }
  std::expected<std::vector<unsigned char>, std::string> fetch_package(const std::string& url,
                                                                       const ChunkCallback& on_chunk) override {
    calls.push_back("package " + url);
    // Chunk progress is reported before the scripted result, so a failing download still shows
    // progress.
    for (const auto c : chunks) on_chunk(c, total);
    if (!package) return std::unexpected(package.error());
    return bytes_of(*package);
  }
  void set_update_phase(Json detail) override { phases.push_back(std::move(detail)); }
  // Records the pause instead of waiting.
  void sleep_ms(int ms) override { calls.push_back("sleep " + std::to_string(ms)); }
  std::expected<void, std::string> install(std::span<const unsigned char> bytes) override {
    calls.push_back("install");
    installed.assign(bytes.begin(), bytes.end());
    return install_result;
  }
};

// A manifest offering one linux-x86_64 package, with the signature file Base64-encoded as the
// manifest carries it.
std::string manifest(const std::string& version, const std::string& signature_file) {
  return Json{{"version", version},
              {"platforms",
               {{"linux-x86_64", {{"url", "https://h/releases/p.tar.gz"}, {"signature", test_base64(signature_file)}}}}}}
      .dump();
}

// The "baixando" detail for version 2.7.1 at p percent.
Json pct(int p) { return Json{{"etapa", "baixando"}, {"versao", "2.7.1"}, {"pct", p}}; }

}  // namespace

TEST(ForcedUpdate, DownloadsShowsProgressVerifiesPausesAndInstalls) {
  const MinisignTestKey key;
  const std::string package(1000, 'p');
  ScriptedUpdate env;
  env.manifest = manifest("2.7.1", key.signature_file(package, "timestamp:1\tversion:2.7.1"));
  env.package = package;
  // Cumulative 300, 600 and 1000 of 1000 give 30, 60 and 100 percent after the initial 0.
  env.chunks = {300, 300, 400};
  env.total = 1000;

  EXPECT_EQ(run_forced_update(env, {"2.7.0", "linux-x86_64", key.config_key()}), std::nullopt);
  const std::vector<Json> expected = {pct(0), pct(30), pct(60), pct(100),
                                      Json{{"etapa", "instalando"}, {"versao", "2.7.1"}}};
  EXPECT_EQ(env.phases, expected);
  // The installability check comes before any fetch, and a 700 ms pause comes between verification
  // and install.
  EXPECT_EQ(env.calls, (std::vector<std::string>{"installability", "manifest", "package https://h/releases/p.tar.gz",
                                                 "sleep 700", "install"}));
  EXPECT_EQ(env.installed, package);
  // Keys come out sorted, and pct is written as an integer.
  EXPECT_EQ(env.phases[0].dump(), R"({"etapa":"baixando","pct":0,"versao":"2.7.1"})");  // pct is a whole number

  ScriptedUpdate unknown_size = env;
  unknown_size.phases.clear();
  // Without a known total, only the initial 0 percent is shown before installing.
  unknown_size.total = std::nullopt;
  EXPECT_EQ(run_forced_update(unknown_size, {"2.7.0", "linux-x86_64", key.config_key()}), std::nullopt);
  EXPECT_EQ(unknown_size.phases, (std::vector<Json>{pct(0), Json{{"etapa", "instalando"}, {"versao", "2.7.1"}}}));
}

// Each case changes one thing in a working setup; the error must start with its prefix, not be
// lasting, and install (and the "instalando" phase) must happen only in the install-failure case.
TEST(ForcedUpdate, EveryFailureEndsWithItsTextAndNeverInstalls) {
  const MinisignTestKey key;
  const std::string package = "package";
  const std::string signature = key.signature_file(package, "version:2.7.1");
  struct Case {
    const char* what;
    std::function<void(ScriptedUpdate&)> change;
    std::string error_start;
    bool installs = false;
  };
  const Case cases[] = {
      {"manifest unreachable", [](ScriptedUpdate& e) { e.manifest = std::unexpected(std::string("status 404")); },
       "procurar: status 404"},
      {"manifest not json", [](ScriptedUpdate& e) { e.manifest = "<html>"; }, "procurar: manifesto invalido"},
      {"same version", [&](ScriptedUpdate& e) { e.manifest = manifest("2.7.0", signature); },
       "pacote da versao nova nao encontrado"},
      {"older version", [&](ScriptedUpdate& e) { e.manifest = manifest("2.6.9", signature); },
       "pacote da versao nova nao encontrado"},
      {"pre-release of this version", [&](ScriptedUpdate& e) { e.manifest = manifest("2.7.0-rc.1", signature); },
       "pacote da versao nova nao encontrado"},
      {"download fails", [](ScriptedUpdate& e) { e.package = std::unexpected(std::string("transferencia incompleta")); },
       "baixar: transferencia incompleta"},
      {"tampered package", [](ScriptedUpdate& e) { e.package = "packagf"; }, "baixar: assinatura do pacote nao confere"},
      {"signature of another version",
       [&](ScriptedUpdate& e) { e.manifest = manifest("2.7.1", key.signature_file(package, "version:2.6.0")); },
       "baixar: a assinatura e da versao 2.6.0"},
      {"signature without a version",
       [&](ScriptedUpdate& e) { e.manifest = manifest("2.7.1", key.signature_file(package, "timestamp:1")); },
       "baixar: a assinatura nao diz a versao"},
      {"signature not base64",
       [](ScriptedUpdate& e) {
         e.manifest = Json{{"version", "2.7.1"},
                           {"platforms", {{"linux-x86_64", {{"url", "https://h/p"}, {"signature", "%%%"}}}}}}
                          .dump();
       },
       "baixar: assinatura do pacote nao e Base64"},
      {"install fails", [](ScriptedUpdate& e) { e.install_result = std::unexpected(std::string("sem permissao")); },
       "instalar: sem permissao", true},
  };
  for (const auto& c : cases) {
    ScriptedUpdate env;
    env.manifest = manifest("2.7.1", signature);
    env.package = package;
    c.change(env);
    const auto error = run_forced_update(env, {"2.7.0", "linux-x86_64", key.config_key()});
    ASSERT_TRUE(error) << c.what;
    // rfind at position 0 checks that the text starts with the prefix.
    EXPECT_EQ(error->text.rfind(c.error_start, 0), 0u) << c.what << ": " << error->text;
    EXPECT_FALSE(error->lasting) << c.what;
    EXPECT_EQ(std::count(env.calls.begin(), env.calls.end(), "install"), c.installs ? 1 : 0) << c.what;
    const bool reached_install = !env.phases.empty() && env.phases.back().value("etapa", "") == "instalando";
    EXPECT_EQ(reached_install, c.installs) << c.what;
  }

  // An empty configured key fails before anything is called, and its text carries no step prefix.
  ScriptedUpdate no_key;
  const auto error = run_forced_update(no_key, {"2.7.0", "linux-x86_64", ""});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text.find(": "), std::string::npos) << error->text;  // the key's own text, no prefix
  EXPECT_TRUE(no_key.calls.empty());
}

// An installation the update could not replace is known before anything is
// fetched, so asking again costs no download.
TEST(ForcedUpdate, AnInstallationThatCannotBeReplacedDownloadsNothing) {
  // A refusal is lasting, is prefixed "instalar: ", and stops the course after the installability
  // check, with no phases shown.
  const MinisignTestKey key;
  ScriptedUpdate env;
  env.refusal = "este programa foi instalado pelo gerenciador de pacotes (/usr/lib/skarvel); atualize-o";
  const auto error = run_forced_update(env, {"2.7.0", "linux-x86_64", key.config_key()});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "instalar: " + *env.refusal);
  EXPECT_TRUE(error->lasting);
  EXPECT_EQ(env.calls, std::vector<std::string>{"installability"});
  EXPECT_TRUE(env.phases.empty());
}
