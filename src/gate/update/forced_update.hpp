#pragma once
// The forced update as the gate runs it: find the release newer than this
// build, download it while the gate window shows the percentage, check its
// signature and the version it binds, then install it, which starts the new
// build and ends this one. Returns only on failure (or when the install step
// comes back without ending the process), with the text the gate logs.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "gate/update/update_http.hpp"
#include "gate/update_failure.hpp"

// Everything the update does outside itself.
class UpdateEnv {
 public:
  virtual ~UpdateEnv() = default;
  // Why this installation cannot be replaced, asked before anything is
  // downloaded; nothing when it can.
  virtual std::optional<std::string> installability() = 0;
  virtual std::expected<std::string, std::string> fetch_manifest() = 0;
  virtual std::expected<std::vector<unsigned char>, std::string> fetch_package(const std::string& url,
                                                                               const ChunkCallback& on_chunk) = 0;
  // The gate's update detail ("etapa" "baixando" or "instalando"), shown at once.
  virtual void set_update_phase(Json detail) = 0;
  virtual void sleep_ms(int ms) = 0;
  // Installs the verified package; normally ends the process.
  virtual std::expected<void, std::string> install(std::span<const unsigned char> package) = 0;
};

struct UpdateConfig {
  std::string running_version;
  std::string platform;
  std::string public_key;  // Base64 of the public key file
};

// Nothing when the install step came back having installed; else the error:
// the key's own text, "procurar: ...", "pacote da versao nova nao
// encontrado", "baixar: ..." or "instalar: ..." (a lasting one when the
// installation cannot be replaced, found before any download).
std::optional<UpdateFailure> run_forced_update(UpdateEnv& env, const UpdateConfig& config);
