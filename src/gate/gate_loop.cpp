/*
 * Runs the gate. GateMachine is ticked with a monotonic time and a woken flag, and each tick
 * returns how many milliseconds to wait before the next. Before the first pass it retries the
 * policy request with growing waits. Once running, it polls the version file, confirms a lasting
 * outage with the nonce request, hides the displays when both fail, and reconnects with jittered
 * back-off. Each visible change goes into the GateStateStore record and is announced through emit,
 * and GateWake lets another thread cut a wait short.
 */
#include "gate/gate_loop.hpp"

#include <array>
#include <chrono>
#include <cmath>

#include "config/services.hpp"
#include "gate/gate_decision.hpp"

namespace {

// These are the waits after failed start-up attempts 1 to 8; from the ninth on, the wait is
// paused_wait_s and the record shows paused.
constexpr std::array<std::int64_t, 8> startup_waits_s{2, 4, 8, 15, 30, 60, 120, 300};
constexpr std::int64_t paused_wait_s = 3600;
// The delay before the next file check after consecutive file failures, indexed by the failure
// count, with the last value repeating.
constexpr std::array<std::int64_t, 5> file_retry_s{5, 5, 10, 15, 30};
// Reconnect base delays by attempt number, with the last one repeating; back_off adds a random
// part of up to half the base.
constexpr std::array<std::int64_t, 4> reconnect_base_s{5, 10, 20, 30};
constexpr std::int64_t tick_ms = 1000;
constexpr std::int64_t update_retry_ms = 60'000;
// An outage of the file must last more than this many whole seconds before the nonce request is
// asked to confirm it.
constexpr std::int64_t confirm_after_s = 24;
// After the nonce request succeeds during an outage, the next confirmation waits this long.
constexpr std::int64_t reserve_ms = 60'000;
constexpr std::int64_t first_reconnect_ms = 5000;
constexpr std::array<std::string_view, 3> overlays{"minimap", "coords", "stats"};

std::string optional_text(const std::optional<bool>& value) {
  if (!value) return "None";
  return *value ? "Some(true)" : "Some(false)";
}

// Negative durations show as 0.
std::string whole_seconds(std::int64_t ms) { return std::to_string(ms < 0 ? 0 : ms / 1000); }

std::uint64_t wall_plus(std::int64_t wall, std::int64_t ms) {
  const std::int64_t at = wall + ms;
  // The sum is clamped to 0, so a negative value never wraps in the unsigned time.
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

}  // namespace

std::string manual_install_url() { return std::string("https://") + config::link_site_host + "/"; }

GateMachine::GateMachine(GateEnv& env, GateStateStore& state, GateFlags flags, std::string version)
    : env_(env), state_(state), flags_(flags), version_(std::move(version)) {}

std::int64_t GateMachine::tick(std::int64_t now, bool woken) {
  // The first tick fixes start_, from which the opening time is measured.
  if (!start_) start_ = now;
  return running_ ? running_tick(now, woken) : startup_attempt();
}

std::int64_t GateMachine::startup_attempt() {
  state_.edit([](GateRecord& r) {
    // The phase becomes "verificando" only on the first attempt; later attempts keep the failure
    // phase on show.
    if (r.attempt == 0) r.fase = "verificando";
    r.next_attempt_ms.reset();
  });
  emit();

  PolicyResult result = env_.request_policy(0);
  if (const auto* error = std::get_if<GateError>(&result)) env_.log("abertura: " + gate_error_text(*error));
  const GateDecision d = decide_gate(version_, result, /*at_start=*/true);
  // The payload is kept even when it forces an update, so the record shows the policy.
  if (auto* policy = std::get_if<PolicyPayload>(&result))
    state_.edit([&](GateRecord& r) { r.policy = std::move(*policy); });

  if (std::holds_alternative<GatePass>(d)) {
    const std::int64_t elapsed = env_.mono_ms() - *start_;
    const std::uint64_t opening = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
    state_.edit([&](GateRecord& r) { r.opening_ms = opening; });
    env_.log("liberado na abertura em " + std::to_string(opening) + " ms");
    release_displays();
    enter_running();
    return tick_ms;
  }
  if (const auto* update = std::get_if<GateUpdate>(&d)) {
    env_.log("atualizacao obrigatoria na abertura: " + version_ + " -> " + update->target);
    forced_update(update->target, update->critical);
    // A retry after a minute, in case the update fails and returns.
    return update_retry_ms;
  }

  const bool clock = std::holds_alternative<GateClock>(d);
  const std::uint32_t n = state_.edit([](GateRecord& r) { return ++r.attempt; });
  // Example: the third failure waits 8 s; the ninth waits 3600 s and clears next_attempt_ms.
  const std::int64_t wait_s = n <= startup_waits_s.size() ? startup_waits_s[n - 1] : paused_wait_s;
  // The opening window is shown only on the first failure.
  if (n == 1) env_.show_abertura();
  const std::int64_t wall = env_.wall_ms();
  state_.edit([&](GateRecord& r) {
    r.fase = clock ? "relogio" : "semconexao";
    r.paused = n > startup_waits_s.size();
    if (n <= startup_waits_s.size()) r.next_attempt_ms = wall_plus(wall, wait_s * 1000);
    else r.next_attempt_ms.reset();
  });
  emit();
  return wait_s * 1000;
}

void GateMachine::enter_running() {
  running_ = true;
  const std::int64_t now = env_.mono_ms();
  // Outage tracking is reset, so the running phase starts from a working file with a jittered
  // first check.
  next_file_check_ = now + file_check_interval();
  last_connectivity_ = env_.connectivity();
  file_down_since_.reset();
  reserve_until_.reset();
  reconnect_at_.reset();
  file_failures_ = 0;
  reconnects_ = 0;
}

std::int64_t GateMachine::running_tick(std::int64_t now, bool woken) {
  const std::optional<bool> c = env_.connectivity();
  // A connectivity change forces an immediate file check and, while the displays are hidden, an
  // immediate reconnect.
  if (c != last_connectivity_) {
    env_.log("rede do Windows: " + optional_text(last_connectivity_) + " -> " + optional_text(c));
    last_connectivity_ = c;
    if (!flags_.displays_allowed) reconnect_at_ = now;
    next_file_check_ = now;
  }
  // The revision held, or 0 without a policy, goes with each request.
  const std::uint64_t held = state_.edit([](GateRecord& r) { return r.policy ? r.policy->rev : 0; });

  if (flags_.displays_allowed) {
    if (woken || now >= next_file_check_) {
      PolicyResult f = env_.request_policy_file(held);
      if (const auto* error = std::get_if<GateError>(&f)) {
        // Only the first failure of an outage is logged and shown; later failures only move the
        // next check.
        if (!file_down_since_) {
          env_.log("arquivo de versao falhou: " + gate_error_text(*error));
          state_.edit([](GateRecord& r) { r.file_ok = false; });
          emit();
          file_down_since_ = now;
        }
        // Example: failures 1, 2 and 3 wait 5, 5 and 10 s, and from the fifth on each waits 30 s.
        next_file_check_ = now + file_retry_s[std::min<std::size_t>(file_failures_, file_retry_s.size() - 1)] * 1000;
        ++file_failures_;
      } else {
        if (file_down_since_)
          env_.log("arquivo de versao de volta depois de " + whole_seconds(now - *file_down_since_) + " s");
        state_.edit([](GateRecord& r) { r.file_ok = true; });
        if (reserve_until_) {
          state_.edit([](GateRecord& r) { r.reserve = false; });
          env_.log("arquivo voltou: fim do modo reserva");
        }
        apply_policy_result(std::move(f), "arquivo");
        next_file_check_ = now + file_check_interval();
        reserve_until_.reset();
        file_failures_ = 0;
        file_down_since_.reset();
      }
    }
    // Past 24 s of outage, and outside any reserve window, the nonce request decides. Success
    // keeps the displays for another reserve_ms, and failure hides them.
    if (file_down_since_ && (now - *file_down_since_) / 1000 > confirm_after_s && flags_.displays_allowed &&
        (!reserve_until_ || now >= *reserve_until_)) {
      const std::string away = whole_seconds(now - *file_down_since_);
      switch (apply_policy_result(env_.request_policy(held), "confirmar queda do arquivo")) {
        case ApplyOutcome::Accepted:
          if (!reserve_until_)
            env_.log("arquivo fora ha " + away + " s, consulta com nonce ok: segue liberado (reserva)");
          reserve_until_ = now + reserve_ms;
          state_.edit([](GateRecord& r) { r.reserve = true; });
          emit();
          break;
        case ApplyOutcome::Failed: {
          env_.log("sem conexao: arquivo fora ha " + away + " s e consulta com nonce falhou: displays escondidos");
          // hide_displays shows "relogio" when the nonce request failed on the server time, and
          // "caiu" otherwise.
          const bool clock = state_.edit([](GateRecord& r) { return r.clock_error; });
          state_.edit([](GateRecord& r) { r.reserve = false; });
          hide_displays(clock ? "relogio" : "caiu");
          reconnect_at_ = now + first_reconnect_ms;
          const std::int64_t wall = env_.wall_ms();
          state_.edit([&](GateRecord& r) {
            r.attempt = 0;
            r.next_attempt_ms = wall_plus(wall, first_reconnect_ms);
          });
          emit();
          reconnects_ = 0;
          reserve_until_.reset();
          break;
        }
        case ApplyOutcome::UpdateRan:
          break;
      }
    }
    return tick_ms;
  }

  // While the displays are hidden, nothing runs until a wake or the reconnect time.
  if (!woken && !(reconnect_at_ && now >= *reconnect_at_)) return tick_ms;
  const PolicyResult f = env_.request_policy_file(held);
  const bool file_ok = std::holds_alternative<PolicyPayload>(f);
  state_.edit([&](GateRecord& r) { r.file_ok = file_ok; });
  const std::uint32_t n = reconnects_ + 1;
  // The nonce request runs on a wake, when the file answers, or on every fourth attempt (n = 4, 8,
  // ...); other attempts go straight to back-off.
  if (woken || file_ok || n % 4 == 0) {
    switch (apply_policy_result(env_.request_policy(held), "reconexao")) {
      case ApplyOutcome::Accepted:
        // Accepted while the file still fails: the outage is counted from now and the file is
        // checked again in 5 s.
        if (!file_ok) {
          file_down_since_ = now;
          next_file_check_ = now + 5000;
        } else {
          next_file_check_ = now + file_check_interval();
          file_down_since_.reset();
          file_failures_ = 0;
        }
        reconnects_ = 0;
        reconnect_at_.reset();
        return tick_ms;
      case ApplyOutcome::UpdateRan:
        // An update that returned keeps n as the count without scheduling back-off.
        reconnects_ = n;
        return tick_ms;
      case ApplyOutcome::Failed:
        break;
    }
  }
  back_off(now, n);
  return tick_ms;
}

void GateMachine::back_off(std::int64_t now, std::uint32_t n) {
  // Example: n = 2 gives base 10 s plus floor(10 × random_unit × 0.5) s; any n of 4 or more stays
  // at base 30 s.
  const std::int64_t base = reconnect_base_s[std::min<std::size_t>(n, reconnect_base_s.size()) - 1];
  const std::int64_t delay_s = base + static_cast<std::int64_t>(std::floor(static_cast<double>(base) * env_.random_unit() * 0.5));
  reconnect_at_ = now + delay_s * 1000;
  reconnects_ = n;
  const std::int64_t wall = env_.wall_ms();
  state_.edit([&](GateRecord& r) {
    r.attempt = n;
    r.next_attempt_ms = wall_plus(wall, delay_s * 1000);
  });
  emit();
}

ApplyOutcome GateMachine::apply_policy_result(PolicyResult result, std::string_view label) {
  if (const auto* error = std::get_if<GateError>(&result)) {
    env_.log("sessao (" + std::string(label) + "): " + gate_error_text(*error));
    // Running decide_gate on the error tells a server-time failure apart, and clock_error carries
    // that to hide_displays.
    const bool clock = std::holds_alternative<GateClock>(decide_gate(version_, result, false));
    state_.edit([&](GateRecord& r) { r.clock_error = clock; });
    return ApplyOutcome::Failed;
  }
  PolicyPayload p = std::get<PolicyPayload>(std::move(result));
  // The decision is taken from this payload before the revision check, so an older revision still
  // acts through it below.
  const GateDecision d = decide_gate(version_, p, /*at_start=*/false);
  const std::uint64_t rev = p.rev;
  const bool newer = state_.edit([&](GateRecord& r) {
    r.clock_error = false;
    const bool is_newer = r.policy && rev > r.policy->rev;
    // An older revision leaves the stored policy in place.
    if (r.policy && rev < r.policy->rev) return is_newer;  // an older policy is not kept
    // The same revision without valido_ate keeps the stored expiry and, when there was one, its
    // file interval.
    if (r.policy && rev == r.policy->rev && !p.valido_ate) {
      p.valido_ate = r.policy->valido_ate;
      if (r.policy->valido_ate) p.intervalo_arquivo_s = r.policy->intervalo_arquivo_s;
    }
    r.policy = std::move(p);
    return is_newer;
  });
  if (newer) env_.log("politica rev " + std::to_string(rev) + " (" + std::string(label) + ")");

  if (const auto* update = std::get_if<GateUpdate>(&d)) {
    env_.log("correcao critica: " + version_ + " -> " + update->target);
    forced_update(update->target, update->critical);
    return ApplyOutcome::UpdateRan;
  }
  const std::optional<std::string> nova = std::get<GatePass>(d).nova;
  const bool announced = state_.edit([&](GateRecord& r) {
    // Logged only when a newer version appears or changes; clearing it logs nothing.
    const bool changed = nova && r.newer_version != nova;
    r.newer_version = nova;
    return changed;
  });
  if (announced) env_.log("versao nova publicada: " + *nova);
  // An accepted policy while the displays are hidden releases them; otherwise the record is just
  // re-sent.
  if (flags_.displays_allowed) emit();
  else release_displays();
  return ApplyOutcome::Accepted;
}

void GateMachine::release_displays() {
  // The exchanges return the previous flags, so back is true only when the displays come back
  // after an earlier pass.
  const bool was_allowed = flags_.displays_allowed.exchange(true);
  const bool first = !flags_.passed.exchange(true);
  const bool back = !was_allowed && !first;
  state_.edit([](GateRecord& r) {
    r.fase = "liberado";
    r.attempt = 0;
    r.next_attempt_ms.reset();
    r.paused = false;
    r.critical = false;
  });
  for (const auto label : overlays) env_.apply_overlay_visibility(label, env_.overlay_wanted(label));
  // On the first pass the main window is shown, unless the program started with the game.
  if (first && !state_.edit([](GateRecord& r) { return r.started_with_game; })) env_.show_main_window();
  env_.schedule_abertura_close();
  if (back) env_.log("conexao de volta: tudo liberado");
  emit();
}

void GateMachine::hide_displays(std::string_view fase) {
  flags_.displays_allowed.exchange(false);
  state_.edit([&](GateRecord& r) { r.fase = std::string(fase); });
  for (const auto label : overlays) env_.apply_overlay_visibility(label, false);
  env_.close_map_panel();
  env_.hide_tabbtn();
  emit();
}

void GateMachine::forced_update(const std::string& target, bool critical) {
  state_.edit([&](GateRecord& r) {
    r.critical = critical;
    r.update_detail = Json{{"etapa", "procurando"}, {"versao", target}};
  });
  // After a pass the displays are hidden; before one, only the phase changes.
  if (flags_.passed) {
    hide_displays("atualizando");
  } else {
    state_.edit([](GateRecord& r) { r.fase = "atualizando"; });
    emit();
  }
  env_.show_abertura();
  if (const auto error = env_.run_forced_update()) {
    // A refusal nothing has changed since it was said is not said again.
    if (!error->lasting || said_refusal_ != error->text) env_.log("atualizacao obrigatoria falhou: " + error->text);
    // A temporary error forgets the remembered text, so the next lasting refusal is logged again.
    said_refusal_ = error->lasting ? std::optional(error->text) : std::nullopt;
    const std::int64_t wall = env_.wall_ms();
    state_.edit([&](GateRecord& r) {
      // The window tells the player where to install the new version by
      // hand, and, at start-up, when the next attempt comes; while running
      // only a retry or a change of connectivity tries again.
      r.update_detail = Json{{"etapa", "falhou"}, {"manual", manual_install_url()}, {"versao", target}};
      if (running_) r.next_attempt_ms.reset();
      else r.next_attempt_ms = wall_plus(wall, update_retry_ms);
    });
    emit();
    return;
  }
  // The install step returned without ending the process: start the new
  // build ourselves instead of asking again for an update already installed.
  env_.log("atualizacao instalada: reiniciando");
  env_.restart_program();
}

std::int64_t GateMachine::file_check_interval() {
  const std::uint64_t base_s = state_.edit([](GateRecord& r) { return r.policy ? r.policy->intervalo_arquivo_s : 60; });
  const double base = static_cast<double>(base_s) * 1000.0;
  // Example: a 60 s interval gives 54 000 ms with random_unit 0 and 60 000 ms with 0.5.
  return static_cast<std::int64_t>(base * (0.9 + 0.2 * env_.random_unit()));
}

void GateWake::wake() {
  {
    std::lock_guard guard(lock_);
    // The flag is set under the lock before notifying, so a waiter that checks it cannot miss the
    // wake.
    woken_ = true;
  }
  signal_.notify_all();
}

bool GateWake::wait(std::int64_t ms) {
  std::unique_lock guard(lock_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // A wake that came before the wait counts too, since the flag stays set until a wait consumes
  // it; the return value tells a wake from a timeout.
  signal_.wait_until(guard, until, [this] { return woken_; });
  const bool woken = woken_;
  woken_ = false;
  return woken;
}
