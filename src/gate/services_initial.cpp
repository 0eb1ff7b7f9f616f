// The gate and diagnostics services as they stand before the gate thread and
// the diagnostics worker exist: the gate reports its initial state, and the
// consent commands keep the user's choice in the settings.

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>

#include "core/settings.hpp"
#include "common/clock.hpp"
#include "config/product.hpp"
#include "gate/services.hpp"

namespace gate {
namespace {

constexpr std::uint64_t terms_version = 1;

std::string utc_text(std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

class InitialServices final : public Services {
 public:
  explicit InitialServices(AppState& state) : state_(state) {}

  Json gate_snapshot() override {
    std::lock_guard guard(lock_);
    const GateState& s = state_or_initial();
    if (seq_base_ == 0) seq_base_ = static_cast<std::uint64_t>(unix_time_ms());
    return Json{
        {"seq", seq_base_ + snapshots_++},
        {"fase", s.fase},
        {"app", config::version},
        {"jogoAlvo", "0.21.784"},
        {"jogo", Json{{"versao", nullptr}, {"build", nullptr}, {"fonte", ""}, {"atualizado", false}}},
        {"testado", nullptr},
        {"tentativa", s.tentativa},
        {"proximaEm", nullptr},
        {"pausado", s.pausado},
        {"nova", nullptr},
        {"critica", false},
        {"atualizacao", nullptr},
        {"aviso", nullptr},
        {"msAbertura", nullptr},
        {"pedidos", Json{{"politica", 0}, {"arquivo", 0}}},
        {"conexao", Json{{"arquivo", false}, {"reserva", false}}},
        {"rev", nullptr},
        {"validoAte", nullptr},
        {"deltaMs", 0},
    };
  }

  void edit_gate_state(const std::function<void(GateState&)>& edit) override {
    std::lock_guard guard(lock_);
    edit(state_or_initial());
  }

  void wake_gate() override {
    {
      std::lock_guard guard(wake_lock_);
      wake_ = true;
    }
    wake_signal_.notify_all();
  }

  Json cmd_diag_estado() override { return diag_state(); }

  Json cmd_diag_aceitar() override {
    SettingsStore& settings = *state_.settings;
    settings_set_key(settings, "consent_diag",
                     Json{{"versao_termos", terms_version}, {"aceito_em", utc_text(unix_time_ms())}});
    settings_set_key(settings, "diag_envio", true);
    return diag_state();
  }

  Json cmd_diag_ligar(bool ligado) override {
    settings_set_key(*state_.settings, "diag_envio", ligado);
    if (!ligado) diag_forget();
    return diag_state();
  }

  // Nothing has been recorded or queued yet, so there is nothing to forget.
  void diag_forget() override {}

 private:
  GateState& state_or_initial() {
    if (!gate_) gate_.emplace();
    return *gate_;
  }

  Json diag_state() {
    const Json consent = settings_get_path(*state_.settings, {"consent_diag"});
    const auto version = consent.is_object() ? consent.find("versao_termos") : consent.end();
    const bool accepted = consent.is_object() && version != consent.end() && version->is_number_unsigned() &&
                          version->get<std::uint64_t>() > 0;
    const bool sending = settings_get_path(*state_.settings, {"diag_envio"}) != Json(false);
    Json accepted_at = nullptr;
    if (consent.is_object()) {
      if (auto at = consent.find("aceito_em"); at != consent.end()) accepted_at = *at;
    }
    return Json{{"aceito_em", accepted_at},
                {"ligado", accepted && sending},
                {"precisa_aceitar", !accepted},
                {"versao_termos", terms_version}};
  }

  AppState& state_;
  std::mutex lock_;
  std::optional<GateState> gate_;
  std::uint64_t seq_base_ = 0;
  std::uint64_t snapshots_ = 0;
  std::mutex wake_lock_;
  std::condition_variable wake_signal_;
  bool wake_ = false;
};

}  // namespace

std::unique_ptr<Services> make_services(AppState& state) { return std::make_unique<InitialServices>(state); }

}  // namespace gate
