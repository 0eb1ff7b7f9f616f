/*
 * Drives the command handlers through CommandsFixture, whose hooks record delays, exits, opened
 * links, emitted events, gate wakes and log lines. Each test checks a JSON reply, compared as
 * exact text, together with those side effects. The areas covered are elevation, the screen-mode
 * fix, game start and restart, UI error reports with their rate limit and text cleanup, the link
 * allowlist, status queries, gate commands, and the diagnostics report with its log tail.
 * SCREEN_FIX_BUSY is process-wide state, so the test that sets it clears it again.
 */
#include <gtest/gtest.h>

#include "app/commands/bodies.hpp"
#include "app/commands/diagnostics_report.hpp"
#include "core/flags.hpp"
#include "core/log.hpp"
#include "commands_fakes.hpp"

namespace {

using namespace commands;

// The tests dereference the result, so they rely on the fixture delivering the reply before
// pedir_admin returns; nullopt would mean no reply was given.
std::optional<shell::CommandResult> ask_admin(CommandsFixture& f) {
  std::optional<shell::CommandResult> answer;
  pedir_admin(f.c(), [&](shell::CommandResult r) { answer = std::move(r); });
  return answer;
}

// When already elevated, the reply is jaAdmin and no prompt is shown. An outcome whose first field
// is false replies ok, records one 150 ms delay and exits with 0. A refusal code replies recusou,
// and any other code replies with "erro N". Neither of those waits or exits.
TEST(PedirAdmin, RepliesByOutcomeAndExitsOnlyAfterARelaunch) {
  CommandsFixture f;
  f.live.elevated = true;
  int asked = 0;
  f.c().hooks.request_elevation = [&] {
    ++asked;
    return ElevationOutcome{false, 0};
  };
  EXPECT_EQ(json_text(ask_admin(f)->value), R"({"jaAdmin":true,"ok":true})");
  EXPECT_EQ(asked, 0);

  f.live.elevated = false;
  EXPECT_EQ(json_text(ask_admin(f)->value), R"({"ok":true})");
  EXPECT_EQ(f.delays, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(150)});
  EXPECT_EQ(f.shell.exits, std::vector<int>{0});

  CommandsFixture g;
  g.c().hooks.request_elevation = [] { return ElevationOutcome{true, elevation_refused_code}; };
  EXPECT_EQ(json_text(ask_admin(g)->value), R"({"ok":false,"recusou":true})");
  g.c().hooks.request_elevation = [] { return ElevationOutcome{true, 2}; };
  EXPECT_EQ(json_text(ask_admin(g)->value), R"({"erro":"erro 2","ok":false})");
  EXPECT_TRUE(g.shell.exits.empty());
  EXPECT_TRUE(g.delays.empty());
}

// Capturing run_async keeps the prompt open. A second call made meanwhile does not prompt again,
// and both callbacks receive the single answer once the work runs, followed by one exit.
TEST(PedirAdmin, ACallWhileThePromptIsOpenSharesItsAnswer) {
  CommandsFixture f;
  std::function<void()> prompt_answered;
  f.c().hooks.run_async = [&](std::function<void()> work) { prompt_answered = std::move(work); };
  int asked = 0;
  f.c().hooks.request_elevation = [&] {
    ++asked;
    return ElevationOutcome{false, 0};
  };
  std::vector<std::string> answers;
  for (int i = 0; i < 2; ++i) {
    pedir_admin(f.c(), [&](shell::CommandResult r) { answers.push_back(json_text(r.value)); });
  }
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(prompt_answered);
  prompt_answered();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"ok":true})", R"({"ok":true})"}));
  EXPECT_EQ(f.shell.exits, std::vector<int>{0});  // one relaunch, one exit

  // Once answered, a new call asks again.
  pedir_admin(f.c(), [&](shell::CommandResult r) { answers.push_back(json_text(r.value)); });
  prompt_answered();
  // Answering clears the pending state, so the next call starts a new prompt.
  EXPECT_EQ(asked, 2);
}

// While the game is running, a call without restart refuses with jogo_aberto. With restart it
// starts one screen fix and raises SCREEN_FIX_BUSY, so a second call answers ocupado without
// writing the file or emitting an event.
TEST(AjustarModoTela, DecidesFromOneLookAtTheGame) {
  CommandsFixture f;
  f.live.game = 4242;
  EXPECT_EQ(json_text(ajustar_modo_tela(f.c(), false)), R"({"erro":"jogo_aberto","ok":false})");
  EXPECT_EQ(f.live.screen_fixes, 0);

  // The flag is global, so it is cleared before use and again at the end, letting other tests
  // start from false.
  SCREEN_FIX_BUSY = false;
  EXPECT_EQ(json_text(ajustar_modo_tela(f.c(), true)), R"({"ok":true})");
  EXPECT_EQ(f.live.screen_fixes, 1);
  EXPECT_TRUE(SCREEN_FIX_BUSY.load());
  EXPECT_EQ(json_text(ajustar_modo_tela(f.c(), true)), R"({"erro":"ocupado","ok":false})");
  EXPECT_EQ(f.live.screen_fixes, 1);
  EXPECT_EQ(f.live.borderless_writes, 0);
  EXPECT_TRUE(f.shell.emitted.empty());
  SCREEN_FIX_BUSY = false;
}

// With the game closed, both restart values take the direct path: one borderless write, then one
// modo-tela event with fase pronto and modo 1. A failed write returns its error text as erro and
// emits nothing.
TEST(AjustarModoTela, WithTheGameClosedRewritesTheFileDirectly) {
  for (bool restart : {false, true}) {
    CommandsFixture f;
    f.live.fullscreen_mode = 0;
    EXPECT_EQ(json_text(ajustar_modo_tela(f.c(), restart)), R"({"ok":true})");
    EXPECT_EQ(f.live.borderless_writes, 1);
    const auto sent = f.events_named("modo-tela");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json_text(sent[0].payload), R"({"fase":"pronto","modo":1})");
  }
  CommandsFixture f;
  f.live.borderless_result = std::unexpected("sem_ini");
  EXPECT_EQ(json_text(ajustar_modo_tela(f.c(), false)), R"({"erro":"sem_ini","ok":false})");
  EXPECT_TRUE(f.shell.emitted.empty());
}

// Starting the game opens a fixed URI through the shell. Restart counts one restart and logs one
// line under the portao tag.
TEST(ProcessCommands, GameStartAndRestartForAnUpdate) {
  CommandsFixture f;
  abrir_jogo(f.c());
  EXPECT_EQ(f.shell.opened_uris, std::vector<std::string>{"steam://rungameid/376210"});
  portao_reiniciar(f.c());
  EXPECT_EQ(f.shell.restarts, 1);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0].tag, "portao");
  EXPECT_EQ(f.log[0].message, "reiniciar para atualizar");
}

// The clock is injected. 31 reports within one minute log 30, whichever page sent them, and one
// minute later the count starts over at 1.
TEST(UiErro, ThirtyReportsPerMinuteForAllPagesTogether) {
  CommandsFixture f;
  std::int64_t now = 60'000 * 1000 + 5;
  f.c().hooks.now_ms = [&] { return now; };
  for (int i = 0; i < 31; ++i) ui_erro(f.c(), i % 2 ? "main" : "mapajogo", "falhou");
  EXPECT_EQ(f.log.size(), 30u);
  EXPECT_EQ(f.log[0].tag, "ui");
  // Report 0 comes from mapajogo because 0 % 2 is 0.
  EXPECT_EQ(f.log[0].message, "mapajogo: falhou");
  now += 60'000;
  ui_erro(f.c(), "coords", "de novo");
  EXPECT_EQ(f.log.size(), 31u);
  EXPECT_EQ(f.c().ui_reports.count, 1u);
}

// The page name is cut to 20 characters. Newline, DEL and U+0085 each become one space, which is
// why two spaces precede "fim". The message is cut to 300 characters after the "page: " prefix.
TEST(UiErro, MessagesAreOneLineAndCut) {
  CommandsFixture f;
  ui_erro(f.c(), "uma-janela-de-nome-bem-comprido", "linha 1\nlinha 2\x7f\u0085fim");
  EXPECT_EQ(f.log[0].message, "uma-janela-de-nome-b: linha 1 linha 2  fim");
  ui_erro(f.c(), "main", std::string(1000, 'x'));
  EXPECT_EQ(f.log[1].message, "main: " + std::string(300, 'x'));
  // Nothing a page sends can break the support report's line or turn it round.
  ui_erro(f.c(), "main", "a\u2028b\u2029c\u202Ed\u2067e\u202Af");
  // Line and paragraph separators, bidirectional overrides and isolates are blanked as well.
  EXPECT_EQ(f.log[2].message, "main: a b c d e f");
}

// Limits count characters rather than bytes, so two 'ã' fit a limit of 2. Here U+2028 passes
// through while U+0085 and tab become spaces, so the blanking of separators seen above belongs to
// ui_erro.
TEST(SanitizeText, CountsCharactersAndBlanksControls) {
  EXPECT_EQ(sanitize_text("a\tbc", 3), "a b");
  EXPECT_EQ(sanitize_text("\u0085é\u2028", 5), " é\u2028");
  EXPECT_EQ(sanitize_text("ããã", 2), "ãã");
  EXPECT_EQ(sanitize_text("abc", 0), "");
}

TEST(AbrirLink, OpensOnlyHttpsLinksToTheAllowedHosts) {
  const std::string host = std::string(allowed_link_hosts[0]);
  const std::string donation = std::string(allowed_link_hosts[1]);
  const std::string opened[] = {
      "https://" + host + "/doar?x=1#topo",
      "https://" + host,
      "https://" + donation + "/",
      "https://www." + donation + "?a",
      "https://" + host + "/&;$()",
      "https://" + host + "/" + std::string(299 - 9 - host.size(), 'a'),
  };
  for (const auto& url : opened) {
    CommandsFixture f;
    EXPECT_TRUE(abrir_link(f.c(), url)) << url;
    EXPECT_EQ(f.shell.opened_uris, std::vector<std::string>{url});
  }
  // Each of these is refused: uppercase scheme or host, a port, user info, a trailing dot, other
  // subdomains, the host only in the path or as a prefix of another host, spaces, braces, quotes,
  // non-ASCII and the empty string.
  const std::string refused[] = {
      "http://" + host,
      "HTTPS://" + host,
      "https://" + host + ":443/",
      "https://user@" + host,
      "https://SKARVEL.example",
      "https://" + host + "./",
      "https://www." + host,
      "https://" + host + "/a b",
      "https://" + host + "/{",
      "https://" + host + "/#ç",
      "https://" + host + "/" + std::string(300 - 9 - host.size(), 'a'),
      "https://" + host + "/\"",
      "https://evil.example/" + host,
      "https://" + host + ".evil.example",
      "",
  };
  for (const auto& url : refused) {
    CommandsFixture f;
    EXPECT_FALSE(abrir_link(f.c(), url)) << url;
    EXPECT_TRUE(f.shell.opened_uris.empty());
  }
}

// existe follows whether the ini file is present, and jogo whether a game process is recorded.
TEST(StatusCommands, ModoTelaReportsFileModeAndGame) {
  CommandsFixture f;
  EXPECT_EQ(json_text(get_modo_tela(f.c())), R"({"existe":false,"jogo":false,"modo":null})");
  spit(f.dir / "GameUserSettings.ini", "FullscreenMode=1\n");
  f.live.ini_path = f.dir / "GameUserSettings.ini";
  f.live.fullscreen_mode = 1;
  f.live.game = 7;
  EXPECT_EQ(json_text(get_modo_tela(f.c())), R"({"existe":true,"jogo":true,"modo":1})");
}

// msPorLeitura is the first figure divided by 1000 in single precision, so 1234.5 becomes 1.2345f,
// printed as the double 1.2345000505447388. An infinite scale is reported as null.
TEST(StatusCommands, VivoConsumoInSinglePrecision) {
  CommandsFixture f;
  EXPECT_EQ(json_text(vivo_consumo(f.c())),
            R"({"cpuPct":0.0,"escala":null,"gpuMb":0.0,"hudAchado":false,"leituras":0,"leiturasPorSegundo":5.0,)"
            R"("msPorLeitura":0.0,"ramMb":0.3,"visivel":false})");
  f.live.vivo = live::VivoFigures{2500, 200, 42, 1.25f};
  f.live.bars_seen = true;
  const Json reply = vivo_consumo(f.c());
  EXPECT_EQ(reply["msPorLeitura"], 2.5);
  EXPECT_EQ(reply["leiturasPorSegundo"], 5.0);
  EXPECT_EQ(reply["cpuPct"], 1.25);
  EXPECT_EQ(reply["leituras"], 42);
  EXPECT_EQ(reply["hudAchado"], true);
  EXPECT_EQ(reply["escala"], 1.25);
  EXPECT_EQ(reply["visivel"], true);
  f.live.vivo = live::VivoFigures{1234.5f, 0, 1, std::numeric_limits<float>::infinity()};
  EXPECT_EQ(json_text(vivo_consumo(f.c())["msPorLeitura"]), "1.2345000505447388");
  EXPECT_EQ(vivo_consumo(f.c())["escala"], nullptr);
}

// Retry sets an empty gate state to verificando and wakes the gate. On an existing state it keeps
// the phase, clears the pause and caps the attempt count at 7, leaving lower counts as they are.
TEST(GateCommands, RetryUnpausesCapsTheAttemptsAndWakesTheGate) {
  CommandsFixture f;
  portao_tentar(f.c());
  ASSERT_TRUE(f.gate.state);
  EXPECT_EQ(f.gate.state->fase, "verificando");
  EXPECT_EQ(f.gate.wakes, 1);

  f.gate.state = gate::GateState{"semconexao", 11, true, false};
  portao_tentar(f.c());
  EXPECT_EQ(f.gate.state->tentativa, 7u);
  EXPECT_FALSE(f.gate.state->pausado);
  EXPECT_EQ(f.gate.state->fase, "semconexao");
  f.gate.state->tentativa = 3;
  portao_tentar(f.c());
  EXPECT_EQ(f.gate.state->tentativa, 3u);

  EXPECT_EQ(portao_estado(f.c())["fase"], "semconexao");
  portao_sair(f.c());
  EXPECT_EQ(f.shell.exits, std::vector<int>{0});
  EXPECT_EQ(f.log.back().message, "fechado pela tela do portao");
}

// The report's lines are the version, the OS, a flags line from turbo and settings, the display
// settings, then the log header and log lines. The fullscreen mode prints as None or Some(n).
TEST(DiagnosticsReport, DefaultsWithoutALog) {
  ReportInputs in;
  in.settings = default_settings();
  in.turbo = Json{{"admin", false}, {"vivo", true}};
  in.os_version = "6.1.0";
  in.monitors = 2;
  EXPECT_EQ(diagnostics_report(in, {}),
            "Skarvel 2.7.0\n"
            "Linux 6.1.0\n"
            "admin=false posicao=true jogo=false modo_tela=None monitores=2 monitor=\"auto\" idioma=null "
            "junto_jogo=false\n"
            "displays={\"coords\":true,\"minimap\":true,\"stats\":true} "
            "opacidade={\"coords\":1.0,\"minimap\":1.0,\"stats\":1.0} "
            "temas={\"coords\":\"jungle\",\"minimap\":\"jungle\",\"stats\":\"jungle\"}\n"
            "--- registro ---\n");
  // With settings lacking those keys and turbo null, each derived field prints null, while game
  // and mode come straight from the inputs.
  in.settings = Json{{"lang", "pt-BR"}};
  in.turbo = nullptr;
  in.game_running = true;
  in.fullscreen_mode = 1;
  const std::string report = diagnostics_report(in, {"a", "b"});
  EXPECT_NE(report.find("admin=null posicao=null jogo=true modo_tela=Some(1) monitores=2 monitor=null "
                        "idioma=\"pt-BR\" junto_jogo=null\n"
                        "displays=null opacidade=null temas=null\n--- registro ---\na\nb\n"),
            std::string::npos);
}

// Takes up to three leading dot-separated numbers, stopping at the first non-digit, and pads
// missing ones with 0: "6.8-rc1" gives 6.8.0 and the empty string gives 0.0.0.
TEST(DiagnosticsReport, OsVersionIsTheFirstThreeNumbersOfTheRelease) {
  EXPECT_EQ(os_version_from_release("6.1.0-18-amd64"), "6.1.0");
  EXPECT_EQ(os_version_from_release("5.15.90.1-microsoft-standard-WSL2"), "5.15.90");
  EXPECT_EQ(os_version_from_release("6.8-rc1"), "6.8.0");
  EXPECT_EQ(os_version_from_release(""), "0.0.0");
}

// Builds one log line per number from `from` to `to` inclusive, in the timestamp-then-tag shape
// the tail filter reads.
std::string numbered(int from, int to, const char* tag = "[app]") {
  std::string text;
  for (int i = from; i <= to; ++i) text += "d1 00:00:00Z " + std::string(tag) + " " + std::to_string(i) + "\n";
  return text;
}

TEST(DiagnosticsReport, LogTailTakesTheLast400LinesAndShowsAtMost150) {
  auto tail = report_log_tail(std::nullopt, numbered(1, 500));
  ASSERT_EQ(tail.size(), 150u);
  EXPECT_EQ(tail.front(), "d1 00:00:00Z [app] 351");
  EXPECT_EQ(tail.back(), "d1 00:00:00Z [app] 500");

  tail = report_log_tail(numbered(1, 10), numbered(11, 30));
  ASSERT_EQ(tail.size(), 30u);
  EXPECT_EQ(tail.front(), "d1 00:00:00Z [app] 1");

  // Noisy tags are skipped anywhere in the line; only the last 400 lines count.
  std::string mixed = numbered(1, 10) + numbered(11, 409, "[vivo]") + "d1 00:00:00Z [ui] viu [giro] aqui\n";
  tail = report_log_tail(std::nullopt, mixed);
  EXPECT_TRUE(tail.empty());
  // [tela] and [ov] are noisy tags too.
  EXPECT_TRUE(report_log_tail(std::nullopt, numbered(1, 5, "[tela]") + numbered(6, 9, "[ov]")).empty());
}

// CRLF endings lose the '\r', a text without a final newline still gives its last line, and
// invalid UTF-8 bytes become U+FFFD.
TEST(DiagnosticsReport, LogTailKeepsOddFiles) {
  auto tail = report_log_tail("a\r\nb\r\n", "c\nd");
  EXPECT_EQ(tail, (std::vector<std::string>{"a", "b", "c", "d"}));
  tail = report_log_tail("velho \xff\n", std::nullopt);
  EXPECT_EQ(tail, std::vector<std::string>{"velho \xEF\xBF\xBD"});
  EXPECT_TRUE(report_log_tail("", "").empty());
}

// XDG_DATA_HOME points at the fixture folder for this scope, so log_dir resolves under it;
// app.1.log is read before app.log, matching the old-then-new order of report_log_tail.
TEST(DiagnosticsReport, ReadsTheLogFolderOfTheProgram) {
  CommandsFixture f;
  ScopedEnv data("XDG_DATA_HOME", f.dir.path().string());
  const auto dir = log_dir();
  ASSERT_TRUE(dir);
  fs::create_directories(*dir);
  spit(*dir / "app.1.log", "linha antiga\n");
  spit(*dir / "app.log", "linha nova\n");
  const std::string report = diagnostico(f.c());
  EXPECT_TRUE(report.ends_with("--- registro ---\nlinha antiga\nlinha nova\n")) << report;
  EXPECT_TRUE(report.starts_with("Skarvel 2.7.0\nLinux ")) << report;
}

}  // namespace
