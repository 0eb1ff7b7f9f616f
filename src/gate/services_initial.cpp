// The gate and diagnostics services: the gate's state, snapshot and wake-up
// are the gate thread's own; the consent commands keep the user's choice in
// the settings until the diagnostics worker exists.

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>

#include "core/settings.hpp"
#include "common/clock.hpp"
#include "config/product.hpp"
#include "gate/gate_runtime.hpp"
#include "gate/services.hpp"

namespace gate {
namespace {

// This value is stored at acceptance and reported in every state, but diag_state counts any
// positive stored version as accepted.
constexpr std::uint64_t terms_version = 1;

std::string utc_text(std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm utc{};
  // Integer division truncates the milliseconds, so the text has second precision in UTC.
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

class InitialServices final : public Services {
 public:
  explicit InitialServices(AppState& state) : state_(state) {}

  Json gate_snapshot() override { return ::gate_snapshot(); }

  void edit_gate_state(const std::function<void(GateState&)>& edit) override {
    gate_state_store().edit([&](GateRecord& r) {
      // The callback edits a copy and then every field is written back, all inside the store's
      // edit.
      GateState view{r.fase, r.attempt, r.paused, r.started_with_game};
      edit(view);
      r.fase = view.fase;
      r.attempt = view.tentativa;
      r.paused = view.pausado;
      r.started_with_game = view.started_with_game;
    });
  }

  void wake_gate() override { gate_wake().wake(); }

  Json cmd_diag_estado() override { return diag_state(); }

  Json cmd_diag_aceitar() override {
    SettingsStore& settings = *state_.settings;
    // Accepting both writes the consent record and turns sending on.
    settings_set_key(settings, "consent_diag",
                     Json{{"versao_termos", terms_version}, {"aceito_em", utc_text(unix_time_ms())}});
    settings_set_key(settings, "diag_envio", true);
    return diag_state();
  }

  Json cmd_diag_ligar(bool ligado) override {
    settings_set_key(*state_.settings, "diag_envio", ligado);
    // Turning off also calls diag_forget, which does nothing in this implementation.
    if (!ligado) diag_forget();
    return diag_state();
  }

  // Nothing has been recorded or queued yet, so there is nothing to forget.
  void diag_forget() override {}

 private:
  Json diag_state() {
    const Json consent = settings_get_path(*state_.settings, {"consent_diag"});
    const auto version = consent.is_object() ? consent.find("versao_termos") : consent.end();
    const bool accepted = consent.is_object() && version != consent.end() && version->is_number_unsigned() &&
                          version->get<std::uint64_t>() > 0;
    // Any value other than JSON false, including a missing key or another type, counts as sending.
    const bool sending = settings_get_path(*state_.settings, {"diag_envio"}) != Json(false);
    Json accepted_at = nullptr;
    if (consent.is_object()) {
      if (auto at = consent.find("aceito_em"); at != consent.end()) accepted_at = *at;
    }
    // "ligado" needs both consent and sending; "aceito_em" stays null unless the consent record
    // holds one.
    return Json{{"aceito_em", accepted_at},
                {"ligado", accepted && sending},
                {"precisa_aceitar", !accepted},
                {"versao_termos", terms_version}};
  }

  AppState& state_;
};

}  // namespace

std::unique_ptr<Services> make_services(AppState& state) { return std::make_unique<InitialServices>(state); }

}  // namespace gate
