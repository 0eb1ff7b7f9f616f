#pragma once
// What the application core calls in the version gate and diagnostics: the
// gate's state and its wake-up, the snapshot the gate window shows, and the
// three consent commands. The command bodies code against this interface;
// tests hand them a fake.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "common/json.hpp"

namespace gate {

// The fields of the gate's record that the application core reads or writes.
struct GateState {
  std::string fase = "verificando";
  std::uint32_t tentativa = 0;
  bool pausado = false;
  bool started_with_game = false;
};

class Services {
 public:
  virtual ~Services() = default;

  // The GateSnapshot the event "portao" carries, creating the initial state
  // when it does not exist yet.
  virtual Json gate_snapshot() = 0;
  // Runs `edit` under the gate's lock on the record, created in its initial
  // form when missing. `edit` must not call out.
  virtual void edit_gate_state(const std::function<void(GateState&)>& edit) = 0;
  // Cuts the gate thread's current wait short.
  virtual void wake_gate() = 0;

  // DiagState {aceito_em, ligado, precisa_aceitar, versao_termos} after each command.
  virtual Json cmd_diag_estado() = 0;
  virtual Json cmd_diag_aceitar() = 0;
  virtual Json cmd_diag_ligar(bool ligado) = 0;
  // Recording off, local queue deleted, install id handed to the forget requests.
  virtual void diag_forget() = 0;
};

// The program's implementation of these services.
std::unique_ptr<Services> make_services(AppState& state);

}  // namespace gate
