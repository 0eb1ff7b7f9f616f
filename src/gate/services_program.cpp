// The gate and diagnostics services: the gate's state, snapshot and wake-up
// are the gate thread's own; the consent commands and the forget path are the
// program's diagnostics.

#include "core/settings.hpp"
#include "common/clock.hpp"
#include "config/product.hpp"
#include "gate/diag/consent.hpp"
#include "gate/diag/program.hpp"
#include "gate/gate_runtime.hpp"
#include "gate/services.hpp"

namespace gate {
namespace {

class ProgramGateServices final : public Services {
 public:
  explicit ProgramGateServices(AppState& state) : state_(state) {}

  Json gate_snapshot() override { return ::gate_snapshot(); }

  void edit_gate_state(const std::function<void(GateState&)>& edit) override {
    gate_state_store().edit([&](GateRecord& r) {
      GateState view{r.fase, r.attempt, r.paused, r.started_with_game};
      edit(view);
      r.fase = view.fase;
      r.attempt = view.tentativa;
      r.paused = view.pausado;
      r.started_with_game = view.started_with_game;
    });
  }

  void wake_gate() override { gate_wake().wake(); }

  Json cmd_diag_estado() override { return diag::cmd_diag_estado(*state_.settings); }
  Json cmd_diag_aceitar() override {
    return diag::cmd_diag_aceitar(*state_.settings, diag::program_diag(), unix_time_ms());
  }
  Json cmd_diag_ligar(bool ligado) override {
    return diag::cmd_diag_ligar(*state_.settings, diag::program_diag(), ligado, diag::program_forget);
  }
  void diag_forget() override { diag::program_forget(); }

 private:
  AppState& state_;
};

}  // namespace

std::unique_ptr<Services> make_services(AppState& state) { return std::make_unique<ProgramGateServices>(state); }

}  // namespace gate
