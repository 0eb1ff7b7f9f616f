// The gate loop stepped in fake time over a scripted environment: the
// start-up schedule, the pass, the file outage and reserve mode, the loss and
// the reconnection back-off, and the policy bookkeeping while running.
#include "gate/gate_loop.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>

namespace {

// Builds a running policy whose app_min 2.0.0 and app_ultima 2.7.0 sit at or below the machine's
// build "2.7.0", so it passes without an update. Its 60 s intervalo_arquivo_s sets the file-check
// cadence that the outage test relies on.
PolicyPayload policy(std::uint64_t rev = 1, std::string app_min = "2.0.0", std::string app_ultima = "2.7.0") {
  PolicyPayload p;
  p.app_min = std::move(app_min);
  p.app_ultima = std::move(app_ultima);
  p.jogo_alvo = "0.21.784";
  p.jogo_testadas = {"0.21.784"};
  p.rev = rev;
  p.intervalo_arquivo_s = 60;
  return p;
}

// Adds valido_ate so that tests can tell which answer was kept, by reading
// record().policy->valido_ate afterwards.
PolicyPayload file_policy(std::uint64_t rev = 1, std::uint64_t valid_until = 5'000'000) {
  PolicyPayload p = policy(rev);
  p.valido_ate = valid_until;
  return p;
}

// Stands for any failed request. The machine logs it as "rede: sem conexao", the text that several
// tests look for.
const PolicyResult down = GateError::network("sem conexao");

// Every effect is recorded as a text line in ops, so tests can count effects with count(). The
// clocks move only when a test advances them, which keeps each tick's timing exact.
struct FakeEnv final : GateEnv {
  // Both clocks move together in Gate::advance. The wall clock is the one that next_attempt_ms is
  // compared against.
  std::int64_t mono = 1'000'000;
  std::int64_t wall = 1'765'700'000'000;
  // Each request takes the next scripted answer, or `*_always` when none is left.
  std::deque<PolicyResult> policies, files;
  PolicyResult policy_always = down, file_always = down;
  // Flipping this between ticks is how a change in network state is reported. The machine compares
  // it with the previous value.
  std::optional<bool> online = true;
  // Fixed jitter. At 0 the first file check lands at the low end (54 s of 60 s), and at 0.99 each
  // back-off gets its largest extra.
  double random = 0.0;
  std::vector<std::string> lines, ops;
  int emits = 0, policy_asks = 0, file_asks = 0;
  // By default any forced update fails. A test resets this to nullopt to make the install succeed.
  std::optional<UpdateFailure> update_error = UpdateFailure("atualizador indisponivel");

  // The scripted front is copied and popped. The always answer is returned without being consumed,
  // so a steady reply needs setting only once.
  PolicyResult take(std::deque<PolicyResult>& queue, const PolicyResult& always) {
    if (queue.empty()) return always;
    PolicyResult r = queue.front();
    queue.pop_front();
    return r;
  }
  // Each call logs the revision the machine passed, so the order of requests shows up in ops.
  PolicyResult request_policy(std::uint64_t rev) override {
    ++policy_asks;
    ops.push_back("policy r" + std::to_string(rev));
    return take(policies, policy_always);
  }
  PolicyResult request_policy_file(std::uint64_t) override {
    ++file_asks;
    return take(files, file_always);
  }
  std::optional<bool> connectivity() override { return online; }
  double random_unit() override { return random; }
  std::int64_t mono_ms() override { return mono; }
  std::int64_t wall_ms() override { return wall; }
  void log(std::string_view m) override { lines.emplace_back(m); }
  void emit_gate_state() override { ++emits; }
  // Every label except "coords" is wanted. That is why a pass is expected to turn minimap and
  // stats on and coords off.
  bool overlay_wanted(std::string_view label) override { return label != "coords"; }
  void apply_overlay_visibility(std::string_view label, bool want) override {
    ops.push_back(std::string(label) + (want ? " on" : " off"));
  }
  void close_map_panel() override { ops.push_back("panel closed"); }
  void hide_tabbtn() override { ops.push_back("tabbtn hidden"); }
  void show_main_window() override { ops.push_back("main shown"); }
  void show_abertura() override { ops.push_back("abertura shown"); }
  void schedule_abertura_close() override { ops.push_back("abertura close"); }
  std::optional<UpdateFailure> run_forced_update() override {
    ops.push_back("update");
    return update_error;
  }
  void restart_program() override { ops.push_back("restart"); }

  // Counts exact matches only, so "update" does not also match "update failed"-style lines.
  int count(std::string_view op) const { return static_cast<int>(std::count(ops.begin(), ops.end(), op)); }
  bool logged(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// Members are initialized in declaration order, and the machine takes references to env, state,
// passed and allowed. They must therefore stay declared above it.
struct Gate {
  FakeEnv env;
  GateStateStore state;
  std::atomic<bool> passed{false}, allowed{false};
  GateMachine machine{env, state, GateFlags{passed, allowed}, "2.7.0"};
  std::int64_t wait = 0;

  // One tick at the current time; the clocks then move by its wait.
  std::int64_t step(bool woken = false) {
    // Keeps the returned wait in ms so that the caller can advance by exactly that much.
    wait = machine.tick(env.mono, woken);
    return wait;
  }
  void advance(std::int64_t ms) {
    env.mono += ms;
    env.wall += ms;
  }
  // Ticks (one a second while running) until `ms` have passed.
  void run_for(std::int64_t ms) {
    // The loop stops once mono reaches end. The last wait can carry mono past end.
    const std::int64_t end = env.mono + ms;
    while (env.mono < end) {
      step();
      advance(wait);
    }
  }
  // Reads the record as a copy through edit, so checks see a snapshot that later ticks do not
  // change.
  GateRecord record() {
    return state.edit([](GateRecord& r) { return r; });
  }
  // One good policy at the first tick must give a one-second wait and a running machine. The extra
  // second puts the next step on the running cadence.
  void pass_at_start() {
    env.policies.push_back(policy());
    ASSERT_EQ(step(), 1000);
    ASSERT_TRUE(machine.running());
    advance(1000);
  }
};

TEST(GateLoop, StartupFailuresFollowTheScheduleAndPauseAfterEight) {
  Gate g;
  g.state.edit([](GateRecord& r) { r.started_with_game = true; });
  std::vector<std::int64_t> waits;
  // Attempts 1 to 8 follow the schedule and keep a next attempt. The ninth (i == 8) pauses, clears
  // next_attempt_ms and waits an hour.
  for (int i = 0; i < 9; ++i) {
    waits.push_back(g.step() / 1000);
    const GateRecord r = g.record();
    EXPECT_EQ(r.fase, "semconexao");
    EXPECT_EQ(r.paused, i == 8);
    EXPECT_EQ(r.next_attempt_ms.has_value(), i < 8);
    g.advance(g.wait);
  }
  EXPECT_EQ(waits, (std::vector<std::int64_t>{2, 4, 8, 15, 30, 60, 120, 300, 3600}));
  EXPECT_EQ(g.env.count("abertura shown"), 1);  // the first failure, even when started with the game
  EXPECT_TRUE(g.env.logged("abertura: rede: sem conexao"));

  // "portao_tentar" during the hour: the next failure waits 300 s, not paused.
  g.state.edit([](GateRecord& r) {
    r.paused = false;
    // Capping at 7 makes the next failure count as the eighth, whose wait is the last scheduled
    // one (300 s), instead of the pausing ninth.
    if (r.attempt >= 8) r.attempt = 7;
  });
  EXPECT_EQ(g.step(), 300'000);
  EXPECT_FALSE(g.record().paused);

  // The phase follows the latest failure's kind: a server-time error gives "relogio", and a
  // following bad signature returns to "semconexao".
  Gate clock;
  clock.env.policies.push_back(GateError::of(GateError::Kind::ServerTime));
  clock.step();
  EXPECT_EQ(clock.record().fase, "relogio");
  clock.advance(clock.wait);
  clock.env.policies.push_back(GateError::of(GateError::Kind::BadSignature));
  clock.step();
  EXPECT_EQ(clock.record().fase, "semconexao");
}

TEST(GateLoop, FirstPassAllowsDisplaysShowsMainAndClosesTheGateWindow) {
  Gate g;
  // A failure first, so the pass comes 2 s after the first tick. That 2 s wait is why opening_ms
  // is 2000.
  g.env.policies.push_back(down);
  g.step();
  g.advance(g.wait);
  g.env.policies.push_back(policy());
  g.env.mono += 0;  // the request itself takes no fake time here
  g.step();
  EXPECT_TRUE(g.passed);
  EXPECT_TRUE(g.allowed);
  const GateRecord r = g.record();
  EXPECT_EQ(r.fase, "liberado");
  EXPECT_EQ(r.attempt, 0u);
  EXPECT_FALSE(r.next_attempt_ms);
  EXPECT_EQ(r.opening_ms, 2000u);
  EXPECT_TRUE(g.env.logged("liberado na abertura em 2000 ms"));
  EXPECT_EQ(g.env.count("minimap on") + g.env.count("coords off") + g.env.count("stats on"), 3);
  EXPECT_EQ(g.env.count("main shown"), 1);
  EXPECT_EQ(g.env.count("abertura close"), 1);

  // Started with the game, a pass still closes the abertura but never shows the main window.
  Gate with_game;
  with_game.state.edit([](GateRecord& rec) { rec.started_with_game = true; });
  with_game.pass_at_start();
  EXPECT_EQ(with_game.env.count("main shown"), 0);
  EXPECT_EQ(with_game.env.count("abertura close"), 1);
}

TEST(GateLoop, UpdateAtStartRunsAndAFailureWaitsAMinute) {
  Gate g;
  // app_min 2.6.0 does not exceed the build, but app_ultima 2.8.0 does. The result is a
  // non-critical update at start, and its failure waits 60 s.
  g.env.policies.push_back(policy(1, "2.6.0", "2.8.0"));
  EXPECT_EQ(g.step(), 60'000);
  EXPECT_FALSE(g.passed);
  const GateRecord r = g.record();
  EXPECT_EQ(r.fase, "atualizando");
  EXPECT_FALSE(r.critical);
  EXPECT_EQ(r.update_detail,
            (Json{{"etapa", "falhou"}, {"manual", manual_install_url()}, {"versao", "2.8.0"}}));
  EXPECT_EQ(r.next_attempt_ms, static_cast<std::uint64_t>(g.env.wall + 60'000)) << "the window says when";
  EXPECT_TRUE(g.env.logged("atualizacao obrigatoria na abertura: 2.7.0 -> 2.8.0"));
  EXPECT_TRUE(g.env.logged("atualizacao obrigatoria falhou: atualizador indisponivel"));
  EXPECT_EQ(g.env.count("abertura shown"), 1);

  // An install that returns without ending the process restarts the program.
  Gate ok;
  // With nullopt from run_forced_update the install counts as done. Because the process is still
  // alive afterwards, the machine restarts the program.
  ok.env.update_error.reset();
  // A minimum of 2.8.0 above the build "2.7.0" marks this update critical.
  ok.env.policies.push_back(policy(1, "2.8.0", "2.8.0"));
  ok.step();
  EXPECT_TRUE(ok.record().critical);
  EXPECT_TRUE(ok.env.logged("atualizacao instalada: reiniciando"));
  EXPECT_EQ(ok.env.count("restart"), 1);
}

// An installation that cannot be replaced is said once while it stays so;
// every other failure is said each time, and a refusal that changes again.
TEST(GateLoop, ALastingUpdateRefusalIsSaidOnce) {
  Gate g;
  const std::string refused = "instalar: este programa foi instalado pelo gerenciador de pacotes (/usr/lib/skarvel)";
  const auto said = [&](const std::string& text) {
    return static_cast<int>(std::count(g.env.lines.begin(), g.env.lines.end(), "atualizacao obrigatoria falhou: " + text));
  };
  // The second member names the case in failure messages.
  const std::pair<std::optional<UpdateFailure>, const char*> attempts[] = {
      {UpdateFailure(refused, true), "first refusal"},
      {UpdateFailure(refused, true), "same refusal"},
      {UpdateFailure("baixar: tempo esgotado"), "another failure"},
      {UpdateFailure("baixar: tempo esgotado"), "that failure again"},
      {UpdateFailure(refused, true), "refused again after it"},
  };
  // Running totals after each attempt. The refusal is said at attempts 1 and 5, and the timeout at
  // attempts 3 and 4.
  const int refusals_said[] = {1, 1, 1, 1, 2};
  const int others_said[] = {0, 0, 1, 2, 2};
  for (std::size_t i = 0; i < std::size(attempts); ++i) {
    g.env.update_error = attempts[i].first;
    // take consumes the scripted reply, so each round queues a fresh policy that needs the update.
    g.env.policies.push_back(policy(1, "2.6.0", "2.8.0"));
    g.step();
    // Advancing by the 60 s failure wait makes the next step a new attempt.
    g.advance(g.wait);
    EXPECT_EQ(said(refused), refusals_said[i]) << attempts[i].second;
    EXPECT_EQ(said("baixar: tempo esgotado"), others_said[i]) << attempts[i].second;
    EXPECT_EQ(g.record().update_detail.value("etapa", ""), "falhou") << attempts[i].second;
  }
  // The update runs on every attempt even when its message is held back.
  EXPECT_EQ(g.env.count("update"), 5);
}

TEST(GateLoop, FileOutageRetriesThenReserveThenReturn) {
  Gate g;
  g.pass_at_start();
  // From here every file request fails and every policy request succeeds.
  g.env.file_always = down;
  g.env.policy_always = policy();
  // The first file check comes after 90..110 % of 60 s (random 0: 54 s).
  g.run_for(54'000);
  EXPECT_EQ(g.env.file_asks, 1);
  // The last tick inside run_for, one second back, made the first failed file request. Outage
  // times are measured from that tick.
  const std::int64_t outage_start = g.env.mono - 1000;
  std::vector<std::int64_t> asked_at;
  int asks = g.env.file_asks;
  while (g.env.mono - outage_start < 100'000) {
    g.step();
    if (g.env.file_asks != asks) asked_at.push_back((g.env.mono - outage_start) / 1000);
    asks = g.env.file_asks;
    g.advance(g.wait);
  }
  // Retries 5, 5, 10, 15, 30, 30 s after each failure.
  EXPECT_EQ(std::vector<std::int64_t>(asked_at.begin(), asked_at.begin() + 5),
            (std::vector<std::int64_t>{5, 10, 20, 35, 65}));
  // The failure is logged once for the whole outage, not once per retry.
  EXPECT_EQ(std::count_if(g.env.lines.begin(), g.env.lines.end(),
                          [](const std::string& l) { return l.rfind("arquivo de versao falhou: ", 0) == 0; }),
            1);
  EXPECT_TRUE(g.env.logged("arquivo fora ha 25 s, consulta com nonce ok: segue liberado (reserva)"));
  EXPECT_EQ(g.env.policy_asks, 3);  // at start, at 25 s, at 85 s
  EXPECT_TRUE(g.record().reserve);
  EXPECT_FALSE(g.record().file_ok);
  EXPECT_TRUE(g.allowed);

  g.env.file_always = file_policy();
  // The woken tick asks for the file at once instead of waiting for the next 30 s retry. That is
  // why the outage is reported as 100 s.
  g.step(/*woken=*/true);
  EXPECT_TRUE(g.env.logged("arquivo de versao de volta depois de 100 s"));
  EXPECT_TRUE(g.env.logged("arquivo voltou: fim do modo reserva"));
  EXPECT_FALSE(g.record().reserve);
  EXPECT_TRUE(g.record().file_ok);
  // The file's answer replaces the kept policy, bringing back its valido_ate.
  EXPECT_EQ(g.record().policy->valido_ate, 5'000'000u);
}

TEST(GateLoop, LossHidesDisplaysAndReconnectsWithBackOff) {
  Gate g;
  g.pass_at_start();
  // One good file on a woken tick, so file_ok is true before the loss.
  g.env.files.push_back(file_policy());
  g.step(true);
  g.env.file_always = down;
  g.env.policy_always = down;
  g.env.random = 0.99;
  // This woken tick makes the first failed file request, and the loss is timed from it.
  g.step(true);
  const std::int64_t lost_from = g.env.mono;
  // Ticks once a second until the gate closes. The limit is the same 25 s as the reserve test, but
  // here the nonce query fails too.
  while (g.allowed) {
    g.advance(1000);
    g.step();
  }
  EXPECT_EQ((g.env.mono - lost_from) / 1000, 25);
  EXPECT_TRUE(g.env.logged("sem conexao: arquivo fora ha 25 s e consulta com nonce falhou: displays escondidos"));
  EXPECT_TRUE(g.env.logged("sessao (confirmar queda do arquivo): rede: sem conexao"));
  EXPECT_EQ(g.record().fase, "caiu");
  // The reconnection count starts over at the loss.
  EXPECT_EQ(g.record().attempt, 0u);
  EXPECT_EQ(g.env.count("minimap off"), 1);
  EXPECT_EQ(g.env.count("panel closed"), 1);
  EXPECT_EQ(g.env.count("tabbtn hidden"), 1);

  // Checks 5 s after the loss, then 5+2, 10+4, 20+9, 30+14 s (random 0.99);
  // the policy service only on the fourth.
  const std::int64_t lost = g.env.mono;
  std::vector<std::int64_t> checks;
  int files = g.env.file_asks, policies = g.env.policy_asks;
  std::vector<int> policy_on;
  while (checks.size() < 5) {
    g.advance(1000);
    g.step();
    if (g.env.file_asks != files) {
      checks.push_back((g.env.mono - lost) / 1000);
      // Records which check, counted from 1, also asked the policy service.
      if (g.env.policy_asks != policies) policy_on.push_back(static_cast<int>(checks.size()));
    }
    files = g.env.file_asks;
    policies = g.env.policy_asks;
  }
  // Running sums of base plus jitter: 5, then 5+5+2 = 12, 12+10+4 = 26, 26+20+9 = 55 and 55+30+14
  // = 99.
  EXPECT_EQ(checks, (std::vector<std::int64_t>{5, 12, 26, 55, 99}));
  EXPECT_EQ(policy_on, (std::vector<int>{4}));
  EXPECT_EQ(g.record().attempt, 5u);

  // The file answers: the service is asked at once and the gate reopens,
  // without showing the main window a second time.
  g.env.file_always = file_policy();
  g.env.policy_always = policy();
  g.run_for(50'000);
  EXPECT_TRUE(g.allowed);
  EXPECT_TRUE(g.env.logged("conexao de volta: tudo liberado"));
  EXPECT_EQ(g.record().fase, "liberado");
  // The single showing is the one from pass_at_start.
  EXPECT_EQ(g.env.count("main shown"), 1);
}

TEST(GateLoop, ConnectivityChangeOrWakeChecksAtOnceWhileClosed) {
  Gate g;
  g.pass_at_start();
  // Every policy reply is a server-time error, so when the gate closes its phase is "relogio".
  g.env.policy_always = GateError::of(GateError::Kind::ServerTime);
  g.env.files.push_back(down);
  g.step(true);
  // Runs past the 25 s file limit, so the failed nonce query closes the gate.
  g.run_for(26'000);
  ASSERT_FALSE(g.allowed);
  EXPECT_EQ(g.record().fase, "relogio");
  const int files = g.env.file_asks;
  // A change in connectivity makes the next tick check the file at once. The change is logged with
  // both the old and the new value.
  g.env.online = false;
  g.step();
  EXPECT_EQ(g.env.file_asks, files + 1);
  EXPECT_TRUE(g.env.logged("rede do Windows: Some(true) -> Some(false)"));
  const int policies = g.env.policy_asks;
  g.advance(1000);
  // While closed, a woken tick asks the policy service at once.
  g.step(true);
  EXPECT_EQ(g.env.policy_asks, policies + 1);
}

TEST(GateLoop, RunningPoliciesKeepRevisionsAndAnnounceNewVersionsOnce) {
  Gate g;
  g.pass_at_start();
  // rev 5 with valido_ate 7,000,000 lets a later check show whether the file's values survive.
  g.env.files.push_back(file_policy(5, 7'000'000));
  g.step(true);
  // A service reply with the same rev keeps the file's validity.
  g.env.policies.push_back(policy(5));
  g.step(true);
  g.run_for(27'000);
  ASSERT_TRUE(g.record().reserve);
  EXPECT_EQ(g.record().policy->valido_ate, 7'000'000u);

  // A lower rev is not kept, but its decision applies: a newer published
  // version is announced once.
  PolicyPayload older = file_policy(4);
  older.app_ultima = "2.9.0";
  // Two copies are queued because two woken ticks each take one. The announcement must still
  // appear only once.
  g.env.files.push_back(older);
  g.env.files.push_back(older);
  g.step(true);
  g.advance(1000);
  g.step(true);
  // rev 4 is lower than 5, so the kept policy stays at 5 even though its app_ultima is acted on.
  EXPECT_EQ(g.record().policy->rev, 5u);
  EXPECT_EQ(g.record().newer_version, "2.9.0");
  EXPECT_EQ(std::count(g.env.lines.begin(), g.env.lines.end(), "versao nova publicada: 2.9.0"), 1);

  // rev 6 is kept. Its app_ultima is back to 2.7.0, the build, so the pending announcement clears.
  PolicyPayload newer = file_policy(6);
  g.env.files.push_back(newer);
  g.step(true);
  EXPECT_TRUE(g.env.logged("politica rev 6 (arquivo)"));
  EXPECT_FALSE(g.record().newer_version);

  // A minimum above this build while running: displays withdrawn for the update.
  g.env.files.push_back(file_policy(7));
  // std::get edits the queued payload in place before the tick takes it.
  std::get<PolicyPayload>(g.env.files.back()).app_min = "2.8.0";
  std::get<PolicyPayload>(g.env.files.back()).app_ultima = "2.8.0";
  g.step(true);
  EXPECT_FALSE(g.allowed);
  EXPECT_EQ(g.record().fase, "atualizando");
  EXPECT_TRUE(g.record().critical);
  EXPECT_TRUE(g.env.logged("correcao critica: 2.7.0 -> 2.8.0"));
  // It failed: no attempt is scheduled while running, so none is announced;
  // the window offers the manual install and the retry instead.
  EXPECT_EQ(g.record().update_detail["etapa"], "falhou");
  EXPECT_EQ(g.record().update_detail["manual"], manual_install_url());
  EXPECT_FALSE(g.record().next_attempt_ms.has_value());
}

TEST(GateWake, AWakeBeforeTheWaitEndsItAtOnce) {
  GateWake wake;
  // A wake before the wait is remembered: the first wait returns true at once. The flag is then
  // used up, so wait(1) times out false, and a wake from another thread ends a long wait early.
  wake.wake();
  EXPECT_TRUE(wake.wait(10'000));
  EXPECT_FALSE(wake.wait(1));
  std::thread later([&] { wake.wake(); });
  EXPECT_TRUE(wake.wait(10'000));
  later.join();
}

}  // namespace
